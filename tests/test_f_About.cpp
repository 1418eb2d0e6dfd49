/*
 * Exercises the About dialog both as a form built and inspected directly and as the modal box that
 * ShowAboutBox and the tray command open. A modal call does not return until the box closes, so
 * those tests arrange beforehand what is to happen inside its loop: BoxDriver posts itself a
 * message that the loop dispatches, while the command and keyboard tests fill a Script with steps.
 * What is seen inside the loop is kept in OpenBox records or local variables and judged after the
 * call returns. By then the window handles and drawing objects can also be tested for having gone.
 */
#include "TavrinFixture.h"

#include "LabelInk.h"

#include "ExtCtrls.h"
#include "f_About.h"
#include "resource.h"

#include <algorithm>
#include <commctrl.h>
#include <map>
#include <memory>
#include <set>

namespace {

// Passed to ShowAboutBox and then sought by whole-string comparison, so the double space after the
// dots counts.
const String Description = L"Take a break...  And tavrin from your PC...";

// Shared by the top-level and the child enumerations. The data must point to a vector of HWND;
// returning TRUE keeps the enumeration going, so nothing is cut short.
BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM data) {
    reinterpret_cast<std::vector<HWND>*>(data)->push_back(hwnd);
    return TRUE;
}

// Every window of this thread, top-level and child.
std::vector<HWND> ThreadWindows() {
    std::vector<HWND> top, all;
    EnumThreadWindows(GetCurrentThreadId(), CollectWindow, reinterpret_cast<LPARAM>(&top));
    // EnumChildWindows reaches descendants at every depth, so one call per top-level window is
    // enough and no recursion is needed.
    for (HWND hwnd : top) {
        all.push_back(hwnd);
        EnumChildWindows(hwnd, CollectWindow, reinterpret_cast<LPARAM>(&all));
    }
    return all;
}

// Null when no About box is visible, which callers use both as "not yet open" and as "closed
// again".
HWND VisibleAboutBox() {
    const TfrmAbout* box = VisibleForm<TfrmAbout>();
    return box ? box->Handle() : nullptr;
}

// A snapshot taken while the box is alive. After it closes the handles serve just for comparison
// and for asking whether they still exist; texts and rectangle are copies and stay readable.
struct OpenBox {
    HWND box = nullptr;
    std::vector<String> texts; // the box's child windows' texts, in window order
    RECT rect{};
    HWND focus = nullptr;
    std::vector<HGDIOBJ> objects; // the fonts and pictures the box's windows draw with
};

// Acts inside a modal loop: each message posted to it finds the visible About box, notes what
// it shows, and then does what the test asks to close it.
class BoxDriver {
public:
    using TAction = std::function<void(const OpenBox&)>;
    // The window's handler captures this, so a driver must stay at one address for as long as its
    // window can receive messages.
    explicit BoxDriver(TAction close)
        : FClose(std::move(close)),
          FWindow(true, [this](UINT msg, WPARAM wParam, LPARAM lParam, LRESULT&) {
              if (msg == WM_APP)
                  Inspect();
              else if (msg == WM_APP + 1)
                  Watch(reinterpret_cast<HWND>(lParam), static_cast<int>(wParam));
              else
                  return false;
              return true;
          }) {}
    // Posted rather than sent: the call returns at once and the message waits in the queue until
    // the modal loop about to start picks it up. One call gives one inspection, so it is needed
    // before each opening.
    void Arm() { PostMessageW(FWindow.Handle(), WM_APP, 0, 0); }
    std::vector<OpenBox> Seen;

private:
    void Inspect() {
        OpenBox open;
        open.box = VisibleAboutBox();
        if (!open.box) {
            ADD_FAILURE() << "no About box is showing";
            return;
        }
        GetWindowRect(open.box, &open.rect);
        // GetFocus answers for the calling thread, which works here because this handler runs on
        // the thread that shows the box.
        open.focus = GetFocus();
        std::vector<HWND> children;
        EnumChildWindows(open.box, CollectWindow, reinterpret_cast<LPARAM>(&children));
        // Painted once, so that every drawing path runs before it closes.
        RedrawWindow(open.box, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        // Fonts and pictures have to be asked for now, since a destroyed window can no longer
        // answer. The list may hold nulls and repeats: windows sharing a font add it once each,
        // and a button without a picture adds null.
        open.objects.push_back(reinterpret_cast<HGDIOBJ>(SendMessageW(open.box, WM_GETFONT, 0, 0)));
        for (HWND child : children) {
            open.texts.push_back(TextOf(child));
            open.objects.push_back(
                reinterpret_cast<HGDIOBJ>(SendMessageW(child, WM_GETFONT, 0, 0)));
            if (ClassOf(child) == L"Button")
                open.objects.push_back(
                    reinterpret_cast<HGDIOBJ>(SendMessageW(child, BM_GETIMAGE, IMAGE_BITMAP, 0)));
        }
        // Recorded before the action runs, so the snapshot is kept even if the action closes the
        // box on the spot.
        Seen.push_back(open);
        FClose(open);
        Watch(open.box, 20);
    }
    // A box the action failed to close is a failure, not a test that never ends.
    void Watch(HWND box, int rounds) {
        // Hidden counts as closed as well as destroyed, because a form whose modal loop has ended
        // may still exist as an object, as the boxes built inside the tests do.
        if (!IsWindow(box) || !IsWindowVisible(box))
            return;
        if (rounds > 0) {
            // Posting the next check puts it behind the messages already queued, such as the key
            // or close message the action just posted, so those get their turn first. Starting
            // with 20, the checks run with 20, 19 and so on down to 0: 21 looks in all, and the
            // last one reports the failure.
            PostMessageW(FWindow.Handle(), WM_APP + 1, static_cast<WPARAM>(rounds - 1),
                         reinterpret_cast<LPARAM>(box));
            return;
        }
        ADD_FAILURE() << "the About box is still open";
        // Ends the modal loop, so that the test can go on to its own checks after the failure is
        // recorded.
        PostMessageW(box, WM_CLOSE, 0, 0);
    }
    TAction FClose;
    // Declared last on purpose: members are destroyed in reverse order, so the window goes before
    // the action and the Seen list that its handler uses, and it is created after both.
    TUtilityWindow FWindow;
};

// The fonts and pictures a box drew with are deleted once it is freed (stock objects aside).
void ExpectFreed(const OpenBox& open) {
    // Valid only after the box has been freed; while it lives, its fonts and glyph are still real
    // objects and the check would fail.
    for (HGDIOBJ object : open.objects) {
        // Null means a window reported no font or picture. Stock objects belong to the system and
        // outlive any window, so they would fail the check below.
        if (object && object != GetStockObject(SYSTEM_FONT) &&
            object != GetStockObject(DEFAULT_GUI_FONT)) {
            // GetObjectType returns 0 for a handle that no longer names a GDI object.
            EXPECT_EQ(GetObjectType(object), 0u) << object;
        }
    }
}

bool Contains(const std::vector<String>& texts, const String& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// googletest builds a new fixture for each test, so each gets a box of its own, without an owner
// and not yet shown, freed with the fixture.
struct AboutBoxFixture : testing::Test {
    std::unique_ptr<TfrmAbout> box = std::make_unique<TfrmAbout>(nullptr);
};

} // namespace

using AboutBox = AboutBoxFixture;

TEST_F(AboutBox, TheWindowIsACentredFixedDialogInArial11) {
    EXPECT_EQ(box->Caption(), Texts::AboutCaption);
    EXPECT_EQ(box->ClientWidth(), 322);
    EXPECT_EQ(box->ClientHeight(), 246);
    const LONG style = GetWindowLongW(box->Handle(), GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_EQ(box->Owner(), nullptr);
    LOGFONTW font{};
    // An ASSERT, because after a failed call the structure would still be all zeros and the checks
    // below would say nothing about the font.
    ASSERT_TRUE(GetObjectW(box->Font().Handle(), sizeof(font), &font));
    EXPECT_STREQ(font.lfFaceName, L"Arial");
    // A negative height asks for the character height, here 11 pixels, rather than the cell
    // height.
    EXPECT_EQ(font.lfHeight, -11);
    box->Show();
    // Halving whole numbers loses up to a pixel. A box 325 wide centred on a screen of 1920 starts
    // at (1920 - 325) / 2 = 797; 797 + 162 gives 959 against 960, hence the tolerance of 1.
    EXPECT_NEAR(box->Left() + box->Width() / 2, Screen->Width() / 2, 1);
    EXPECT_NEAR(box->Top() + box->Height() / 2, Screen->Height() / 2, 1);
}

TEST_F(AboutBox, TheLayoutIsAsDesigned) {
    struct Case {
        const wchar_t* name;
        const wchar_t* parent;
        int left, top, width, height; // 0: sized by its text
        const wchar_t* caption;
    } cases[] = {
        {L"pnlTopInformation", L"frmAbout", 4, 4, 313, 237, L""},
        {L"pnlIcon", L"pnlTopInformation", 12, 8, 41, 41, L""},
        {L"ProgramIcon", L"pnlIcon", 4, 5, 32, 32, L""},
        {L"lblProductName", L"pnlTopInformation", 56, 12, 0, 0, L""},
        {L"Label30", L"pnlTopInformation", 56, 28, 0, 0, L" version:"},
        {L"lblVersion", L"pnlTopInformation", 100, 28, 0, 0, L""},
        {L"lblDescription", L"pnlTopInformation", 12, 56, 0, 0, L""},
        {L"lblCopyright", L"pnlTopInformation", 12, 76, 0, 0, L"Copyright (C) Ulmar"},
        {L"bvlSeperator", L"pnlTopInformation", 8, 100, 293, 2, L""},
        {L"Label4", L"pnlTopInformation", 12, 108, 0, 0, L"User Name:"},
        {L"lblUserName", L"pnlTopInformation", 124, 108, 0, 0, L""},
        {L"Label3", L"pnlTopInformation", 12, 124, 0, 0, L"Windows Version:"},
        {L"lblWinVersion", L"pnlTopInformation", 124, 124, 0, 0, L""},
        {L"Label6", L"pnlTopInformation", 12, 140, 0, 0, L"CPU:"},
        {L"lblCPU", L"pnlTopInformation", 124, 140, 0, 0, L""},
        {L"Label8", L"pnlTopInformation", 12, 156, 0, 0, L"Total Memory:"},
        {L"lblTotalMemory", L"pnlTopInformation", 124, 156, 0, 0, L""},
        {L"Label11", L"pnlTopInformation", 12, 171, 0, 0, L"Debug Mode"},
        {L"lblDebugMode", L"pnlTopInformation", 124, 172, 0, 0, L"OFF"},
        {L"btnOK", L"pnlTopInformation", 224, 200, 73, 25, L"&OK"},
    };
    // Creation order is the order of the table, with the system information last.
    ASSERT_EQ(box->ComponentCount(), static_cast<int>(std::size(cases)) + 1);
    // The count above is asserted first, 20 rows plus one, so indexing the components by table row
    // stays within the list.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The component list can hold things that are not controls, as its last entry shows; a
        // null here stops the test before the pointer is used.
        auto* control = dynamic_cast<TControl*>(box->Components()[i]);
        ASSERT_NE(control, nullptr) << i;
        EXPECT_EQ(control->Name, c.name);
        EXPECT_EQ(control->Parent()->Name, c.parent) << control->Name.c_str();
        EXPECT_EQ(control->Left(), c.left) << i;
        EXPECT_EQ(control->Top(), c.top) << i;
        // One zero stands for both: a row with width 0 leaves width and height unchecked, because
        // they depend on the text and the font.
        if (c.width) {
            EXPECT_EQ(control->Width(), c.width) << i;
            EXPECT_EQ(control->Height(), c.height) << i;
        }
        EXPECT_EQ(control->Caption(), c.caption) << i;
    }
    // The system information is a component but no row of the table, so it is checked apart from
    // the loop.
    EXPECT_EQ(box->Components().back(), box->sysInfo);
    EXPECT_EQ(box->sysInfo->Name, L"sysInfo");
    EXPECT_EQ(box->FindComponent(L"btnOK"), box->btnOK);
    EXPECT_NE(box->btnOK->Glyph(), nullptr);
    // Asks the native button which bitmap it holds, so a glyph stored in the object but not handed
    // to the window would be noticed.
    EXPECT_EQ(
        reinterpret_cast<HBITMAP>(SendMessageW(box->btnOK->Handle(), BM_GETIMAGE, IMAGE_BITMAP, 0)),
        box->btnOK->Glyph());
    // One button in both roles is why Enter and Esc alike end the box through a click on OK.
    EXPECT_EQ(box->DefaultButton, box->btnOK);
    EXPECT_EQ(box->CancelButton, box->btnOK);
}

TEST_F(AboutBox, TheProductRowsAreBlackOnTheButtonFaceAndTheNameIsBold) {
    struct Case {
        TLabel* label;
        bool black, bold;
    } cases[] = {
        {box->lblProductName, true, true}, {box->Label30, true, false},
        {box->lblVersion, true, false},    {box->lblDescription, true, false},
        {box->lblCopyright, true, false},  {box->Label4, false, false},
        {box->lblUserName, false, false},  {box->lblDebugMode, false, false},
    };
    // Used just as a carrier for colours: the parent sets them on it when asked, and they are read
    // back without painting anything.
    HDC dc = GetDC(box->Handle());
    for (const Case& c : cases) {
        // Marker colours, set again for every label, so that neither an untouched context nor the
        // previous label's answer is taken for this one's.
        SetTextColor(dc, RGB(1, 2, 3));
        SetBkColor(dc, RGB(4, 5, 6));
        // What the label is painted with, asked the way the label itself asks.
        SendMessageW(box->pnlTopInformation->Handle(), WM_CTLCOLORSTATIC,
                     reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(c.label->Handle()));
        // The two expectations coincide when the system's button text is black; they differ under
        // a colour scheme with another button text, where the product rows must stay black.
        const COLORREF text = c.black ? RGB(0, 0, 0) : GetSysColor(COLOR_BTNTEXT);
        EXPECT_EQ(GetTextColor(dc), text) << c.label->Name.c_str();
        EXPECT_EQ(GetBkColor(dc), GetSysColor(COLOR_BTNFACE)) << c.label->Name.c_str();
        LOGFONTW font{};
        ASSERT_TRUE(
            GetObjectW(reinterpret_cast<HFONT>(SendMessageW(c.label->Handle(), WM_GETFONT, 0, 0)),
                       sizeof(font), &font));
        EXPECT_STREQ(font.lfFaceName, L"Arial") << c.label->Name.c_str();
        EXPECT_EQ(font.lfHeight, -11) << c.label->Name.c_str();
        EXPECT_EQ(font.lfWeight, c.bold ? FW_BOLD : FW_NORMAL) << c.label->Name.c_str();
    }
    ReleaseDC(box->Handle(), dc);
}

TEST_F(AboutBox, FillSystemInfoCopiesTheFourFactsAndTheIcon) {
    box->FillSystemInfo();
    // A second, independent reading to compare the labels with. The CPU row is the exception: it
    // is held to a fixed text.
    const TSystemInfo fresh(nullptr);
    EXPECT_EQ(box->lblUserName->Caption(), fresh.UserName());
    EXPECT_EQ(box->lblCPU->Caption(), L"Windows NT");
    EXPECT_EQ(box->lblWinVersion->Caption(), fresh.OSVersion());
    EXPECT_EQ(box->lblTotalMemory->Caption(), fresh.TotalPhys());
    // Two empty strings would also be equal, so the comparisons above need this to show that
    // something was really read.
    EXPECT_FALSE(box->lblWinVersion->Caption().empty());
    EXPECT_FALSE(box->lblTotalMemory->Caption().empty());
    EXPECT_EQ(box->lblDebugMode->Caption(), L"OFF");
    EXPECT_EQ(box->ProgramIcon->Icon(), Application->Icon(32));
    // Likewise, the equality above would hold if both icons were null.
    EXPECT_NE(box->ProgramIcon->Icon(), nullptr);
    // Stretched: the picture takes the control's size, not its own.
    EXPECT_EQ(box->ProgramIcon->Width(), 32);
    EXPECT_EQ(box->ProgramIcon->Height(), 32);
}

// The first five ways all go through the OK button's click handler and give mrOk. The close box
// goes round the button, so it gives mrCancel and no click.
TEST_F(AboutBox, EnterEscOkAndTheCloseBoxEndTheModalLoop) {
    struct Case {
        const char* what;
        std::function<void(TfrmAbout&)> press;
        int result;
    } cases[] = {
        {"Enter", [](TfrmAbout&) { PressKey(GetFocus(), VK_RETURN); }, mrOk},
        {"Esc", [](TfrmAbout&) { PressKey(GetFocus(), VK_ESCAPE); }, mrOk},
        {"OK", [](TfrmAbout& b) { PostMessageW(b.btnOK->Handle(), BM_CLICK, 0, 0); }, mrOk},
        {"IDOK", [](TfrmAbout& b) { PostMessageW(b.Handle(), WM_COMMAND, IDOK, 0); }, mrOk},
        {"IDCANCEL", [](TfrmAbout& b) { PostMessageW(b.Handle(), WM_COMMAND, IDCANCEL, 0); }, mrOk},
        {"close box", [](TfrmAbout& b) { PostMessageW(b.Handle(), WM_CLOSE, 0, 0); }, mrCancel},
    };
    for (const Case& c : cases) {
        TfrmAbout about(nullptr);
        bool focusedOk = false;
        int clicks = 0;
        // Runs inside ShowModal and works on this case's locals by reference. The driver is
        // declared after the box and so is destroyed before it.
        BoxDriver driver([&](const OpenBox& open) {
            focusedOk = open.focus == about.btnOK->Handle();
            c.press(about);
        });
        // Copied before being replaced, so the counting handler can pass the click on and the box
        // still closes by its own handler.
        const auto click = about.btnOK->OnClick;
        about.btnOK->OnClick = [&](TObject* sender) {
            ++clicks;
            click(sender);
        };
        driver.Arm();
        EXPECT_EQ(about.ShowModal(), c.result) << c.what;
        EXPECT_EQ(driver.Seen.size(), 1u) << c.what;
        EXPECT_TRUE(focusedOk) << c.what;
        // Exactly one click for the ways through the button: two would mean that a key or command
        // was handled twice.
        EXPECT_EQ(clicks, c.result == mrOk ? 1 : 0) << c.what;
        EXPECT_FALSE(about.Visible()) << c.what;
    }
}

TEST(ShowAboutBox, ShowsTheProductAndTheFactsAndLeavesNoWindowBehind) {
    BoxDriver driver([](const OpenBox& open) { PressKey(open.focus, VK_RETURN); });
    const TSystemInfo facts(nullptr);
    // Two openings in a row, to show that the second does not depend on anything left by the
    // first. Each call returns after its box has closed, so the driver is armed afresh.
    for (int opening = 0; opening < 2; ++opening) {
        driver.Arm();
        ShowAboutBox(L"Tavrin", L"1.0.0.86", Description);
    }
    // An ASSERT, since the loop below would pass without checking anything if no box had been
    // seen.
    ASSERT_EQ(driver.Seen.size(), 2u);
    for (const OpenBox& open : driver.Seen) {
        for (const String& text :
             {String(L"Tavrin"), String(L" version:"), String(L"1.0.0.86"), Description,
              String(L"Copyright (C) Ulmar"), String(L"User Name:"), String(L"Windows Version:"),
              String(L"CPU:"), String(L"Total Memory:"), String(L"Debug Mode"), String(L"OFF"),
              String(L"&OK"), facts.UserName(), facts.OSVersion(), String(L"Windows NT"),
              facts.TotalPhys()})
            EXPECT_TRUE(Contains(open.texts, text)) << std::string(text.begin(), text.end());
        const int width = open.rect.right - open.rect.left;
        EXPECT_NEAR(open.rect.left + width / 2, Screen->Width() / 2, 1);
        // Closed and freed: the window and what it drew with are gone.
        std::set<HGDIOBJ> distinct(open.objects.begin(), open.objects.end());
        // Null is no object and would otherwise count towards the four expected.
        distinct.erase(nullptr);
        EXPECT_GE(distinct.size(), 4u); // the plain, black and bold fonts and the glyph
        EXPECT_FALSE(IsWindow(open.box));
        ExpectFreed(open);
    }
    // Each opening is a box of its own, gathered afresh.
    EXPECT_EQ(VisibleAboutBox(), nullptr);
}

TEST(ShowAboutBox, TheVersionRowIsTheGivenTextNotTheExecutablesVersion) {
    BoxDriver driver([](const OpenBox& open) { PostMessageW(open.box, WM_COMMAND, IDCANCEL, 0); });
    driver.Arm();
    ShowAboutBox(L"Product", L"9.8.7.6", L"Described");
    ASSERT_EQ(driver.Seen.size(), 1u);
    const auto& texts = driver.Seen[0].texts;
    EXPECT_TRUE(Contains(texts, L"Product"));
    EXPECT_TRUE(Contains(texts, L"9.8.7.6"));
    // The version the other tests pass in; finding it here would mean that the row ignored its
    // argument.
    EXPECT_FALSE(Contains(texts, L"1.0.0.86"));
    EXPECT_TRUE(Contains(texts, L"Described"));
    EXPECT_TRUE(Contains(texts, L" version:"));
}

// What the system itself keeps, per button, of a push button that showed a picture beside its
// caption and went with its window, as the box's OK button goes. (Wine's common controls keep
// their 32-bit copy of the picture for good only where the picture is taken away first, with
// BM_SETIMAGE and none; Windows keeps none.)
DWORD SystemObjectsPerPictureButton() {
    constexpr int Buttons = 10;
    auto* picture =
        static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_OKGLYPH),
                                        IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    // One life of a button: created without a parent, given the picture, drawn and destroyed with
    // the picture still set.
    const auto once = [&] {
        HWND button = CreateWindowExW(0, WC_BUTTONW, L"&OK", WS_POPUP | WS_VISIBLE | BS_PUSHBUTTON,
                                      0, 0, 73, 25, nullptr, nullptr, nullptr, nullptr);
        SendMessageW(button, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
        // Forces the paint at once; otherwise the button could be destroyed before it had ever
        // drawn the picture.
        UpdateWindow(button);
        DestroyWindow(button);
    };
    // A first round outside the count, so that objects created once and then kept are not charged
    // to each button.
    once();
    const DWORD before = CountGuiObjects().gdi;
    for (int i = 0; i < Buttons; ++i)
        once();
    const DWORD after = CountGuiObjects().gdi;
    // Deleted after the second count: the picture is present in both counts and so drops out of
    // the difference.
    DeleteObject(picture);
    // The average per button, rounded to the nearest whole number: 10 extra objects give (10 + 5)
    // / 10 = 1, while 4 stray ones give (4 + 5) / 10 = 0.
    return (after - before + Buttons / 2) / Buttons;
}

TEST(ShowAboutBox, AHundredOpeningsLeaveTheObjectCountsWhereTheyWere) {
    BoxDriver driver([](const OpenBox& open) { PressKey(open.focus, VK_ESCAPE); });
    auto open = [&] {
        driver.Arm();
        ShowAboutBox(L"Tavrin", L"1.0.0.86", Description);
    };
    open(); // first-use caches: window classes, the shared icon
    const HANDLE self = GetCurrentProcess();
    // Measured before the baseline below, so whatever the measuring itself leaves behind is
    // already part of the starting counts.
    const DWORD systemKeeps = SystemObjectsPerPictureButton();
    const GuiObjects objects = CountGuiObjects();
    DWORD handles = 0;
    GetProcessHandleCount(self, &handles);
    // The driver lives through both window counts, so any window of its own cancels out.
    const size_t windows = ThreadWindows().size();
    for (int i = 0; i < 100; ++i)
        open();
    // The warm-up opening plus the hundred counted ones.
    ASSERT_EQ(driver.Seen.size(), 101u);
    // A few objects of slack for the system's own caches; a leak of one per opening is 100.
    constexpr DWORD Slack = 5;
    const GuiObjects after = CountGuiObjects();
    EXPECT_LE(after.user, objects.user + Slack);
    // What the system keeps per button is allowed for each opening: with 1 the limit is 105 above
    // the start, with 0 it is 5.
    EXPECT_LE(after.gdi, objects.gdi + 100 * systemKeeps + Slack) << systemKeeps;
    DWORD handlesAfter = 0;
    GetProcessHandleCount(self, &handlesAfter);
    EXPECT_LE(handlesAfter, handles + Slack);
    // Windows get no slack: a single one left over fails.
    EXPECT_EQ(ThreadWindows().size(), windows);
    for (const OpenBox& seen : driver.Seen) {
        EXPECT_FALSE(IsWindow(seen.box));
        ExpectFreed(seen);
    }
}

using AboutCommand = TavrinFixture;

TEST_F(AboutCommand, AboutWhileABoxIsOpenBringsThatBoxToTheFront) {
    TForm other(nullptr, {.Caption = L"Another window", .ClientWidth = 300, .ClientHeight = 200});
    HWND box = nullptr;
    int open = 0;
    bool active = false;
    Script script;
    script.steps = {
        [&] {
            // Returning false means "not yet": the step is finished once the box exists and the
            // other window is active. Without that, the box could already be in front and the next
            // step would prove nothing.
            box = VisibleAboutBox();
            if (!box)
                return false;
            other.Show();
            other.SetForeground();
            return GetActiveWindow() == other.Handle();
        },
        [&] {
            ChooseFromTrayMenu(L'a'); // "&About..." again
            // Counted and noted before the close is posted; after the call returns there is no box
            // left to ask.
            open = VisibleForms<TfrmAbout>();
            active = GetActiveWindow() == box;
            PostMessageW(box, WM_CLOSE, 0, 0);
            return true;
        },
    };
    // Does not return until the second step's close message ends the box's loop, so the script has
    // to be complete beforehand.
    main->mniAboutClick(main->mniAbout); // no message box: any would fail the test
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(open, 1);
    EXPECT_TRUE(active);
    EXPECT_EQ(VisibleAboutBox(), nullptr);
}

TEST_F(AboutCommand, EveryAutoSizedLabelOfTheDialogsDrawsItsWholeCaption) {
    auto about = std::make_unique<TfrmAbout>(nullptr);
    about->FillSystemInfo();
    // These three rows take their text from ShowAboutBox's arguments, so a box built directly has
    // to be given it here.
    about->lblProductName->SetCaption(L"Tavrin");
    about->lblVersion->SetCaption(L"1.0.0.86");
    about->lblDescription->SetCaption(Description);
    // Laid out as their first show lays them out, which is when labels measure themselves.
    about->ScaleForMonitor();
    Options().ScaleForMonitor();
    int checked = 0;
    // The casts give both list entries the same pointer type, which the loop needs to deduce what
    // it runs over.
    for (TForm* form : {static_cast<TForm*>(about.get()), static_cast<TForm*>(&Options())})
        checked += ExpectWholeCaptions(*form, "");
    EXPECT_EQ(checked, 20); // every label of both dialogs took part
}

TEST_F(AboutCommand, AboutAgainWhileTheOptionsDialogIsOpenOverTheBoxBringsUpTheDialog) {
    HWND box = nullptr, foreground = nullptr, front = nullptr;
    bool focused = false;
    Script script;
    script.steps = {
        [&] {
            // The assignment is meant: the handle is kept for the last step and tested for null at
            // the same time.
            if (!(box = VisibleAboutBox()))
                return false;
            // Queued, so that this step can return before the dialog's own loop starts; the next
            // step waits for the dialog to be visible.
            QueueChooseFromTrayMenu(L'c'); // "&Configure...": a modal loop inside the box's
            return true;
        },
        [&] {
            if (!main->Options()->Visible())
                return false;
            ChooseFromTrayMenu(L'a'); // "&About..." again, with the box behind the dialog
            foreground = GetForegroundWindow();
            // IsChild is true for descendants alone, so the focus must be on a control inside the
            // dialog, not on the dialog window itself.
            focused = IsChild(main->Options()->Handle(), GetFocus()) != FALSE;
            // The first of our windows from the top of the z-order.
            for (HWND w = GetTopWindow(nullptr); w && !front; w = GetWindow(w, GW_HWNDNEXT)) {
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                if (pid == GetCurrentProcessId() && IsWindowVisible(w))
                    front = w;
            }
            // The dialog's loop runs inside the box's, so the dialog is closed first, and the next
            // step waits until it is hidden before closing the box.
            PostMessageW(main->Options()->Handle(), WM_CLOSE, 0, 0);
            return true;
        },
        [&] {
            if (main->Options()->Visible())
                return false;
            PostMessageW(box, WM_CLOSE, 0, 0);
            return true;
        },
    };
    main->mniAboutClick(main->mniAbout);
    EXPECT_TRUE(script.Done()) << "stuck at step " << script.next;
    EXPECT_EQ(foreground, main->Options()->Handle());
    EXPECT_TRUE(focused);
    EXPECT_EQ(front, main->Options()->Handle());
    // Being in front is not enough: a disabled window would take no input from the user.
    EXPECT_TRUE(IsWindowEnabled(front));
    EXPECT_EQ(VisibleAboutBox(), nullptr);
}

using InputAboutBox = AboutBoxFixture;

// The cases build boxes of their own and leave the fixture's unshown, because each needs a fresh
// modal run and click count.
TEST_F(InputAboutBox, TheKeyboardAloneClosesItWithSpaceEnterOrEscAndTabStaysOnOk) {
    const struct Case {
        const char* what;
        std::vector<std::function<void()>> keys; // one press per step
    } cases[] = {
        {"Tab, Space", {[] { SendKey(VK_TAB); }, [] { SendKey(VK_SPACE); }}},
        {"Shift+Tab, Enter", {[] { SendKey(VK_TAB, true); }, [] { SendKey(VK_RETURN); }}},
        {"Esc", {[] { SendKey(VK_ESCAPE); }}},
    };
    for (const Case& c : cases) {
        TfrmAbout about(nullptr);
        int clicks = 0;
        const auto click = about.btnOK->OnClick;
        about.btnOK->OnClick = [&](TObject* sender) {
            ++clicks;
            click(sender);
        };
        Script script;
        for (const auto& press : c.keys)
            script.steps.push_back([&] {
                // Holds a key back until the box is up and OK has the focus. Before the second key
                // this also proves the point about Tab: had Tab or Shift+Tab moved the focus
                // elsewhere, Space or Enter would not be sent.
                if (!about.Visible() || GetFocus() != about.btnOK->Handle())
                    return false;
                press();
                return true;
            });
        EXPECT_EQ(about.ShowModal(), mrOk) << c.what;
        EXPECT_TRUE(script.Done()) << c.what;
        // One click in every case, Esc included, shows that the keys close the box through the
        // button.
        EXPECT_EQ(clicks, 1) << c.what;
    }
}
