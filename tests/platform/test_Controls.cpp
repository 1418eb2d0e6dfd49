#include "TestSupport.h"

#include <algorithm>
#include <commctrl.h>

namespace {

struct FormFixture : testing::Test {
    TForm* form =
        new TForm(nullptr, {.Caption = L"Fixture", .ClientWidth = 300, .ClientHeight = 200});
    ~FormFixture() override { delete form; }
};

} // namespace

using ControlsTest = FormFixture;

TEST_F(ControlsTest, EveryControlIsAStandardWindowReadableByItsText) {
    auto* panel = new TPanel(form, {.Width = 100, .Height = 50, .Caption = L"Panel text"});
    auto* label = new TLabel(form, {.Parent = panel, .Caption = L"Label text"});
    auto* button = new TButton(form, {.Caption = L"I'm back"});
    auto* check = new TCheckBox(form, {.Caption = L"Run at startup:"}, false);
    auto* edit = new TEdit(form, {.Caption = L"Take a break!!!"});
    auto* spin = new TSpinEdit(form, {.Width = 49, .Height = 22}, 1, 720, 60, 3);
    struct Case {
        HWND hwnd;
        const wchar_t* cls;
        const wchar_t* text;
    } cases[] = {{panel->Handle(), L"TavrinPanel", L"Panel text"},
                 {label->Handle(), L"Static", L"Label text"},
                 {button->Handle(), L"Button", L"I'm back"},
                 {check->Handle(), L"Button", L"Run at startup:"},
                 {edit->Handle(), L"Edit", L"Take a break!!!"},
                 {spin->Handle(), L"Edit", L"60"},
                 {spin->UpDownHandle(), UPDOWN_CLASSW, L""}};
    for (const Case& c : cases) {
        EXPECT_EQ(_wcsicmp(ClassOf(c.hwnd).c_str(), c.cls), 0) << ClassOf(c.hwnd).size();
        EXPECT_EQ(TextOf(c.hwnd), c.text);
    }
    panel->SetCaption(L"Changed");
    EXPECT_EQ(TextOf(panel->Handle()), L"Changed");
    EXPECT_EQ(GetParent(label->Handle()), panel->Handle());
}

TEST_F(ControlsTest, AnchorsAndAlignmentKeepTheLayoutMarginsOnResize) {
    auto* all =
        new TPanel(form, {.Left = 10, .Top = 20, .Width = 250, .Height = 150, .Anchors = akAll});
    auto* right = new TButton(
        form, {.Left = 200, .Top = 5, .Width = 80, .Height = 20, .Anchors = akRight | akTop});
    auto* fixed = new TButton(form, {.Left = 5, .Top = 5, .Width = 40, .Height = 20});
    auto* bottom =
        new TLabel(form, {.Parent = all, .Height = 13, .Caption = L"x", .Align = TAlign::alBottom});
    auto* corner = new TButton(form, {.Parent = all,
                                      .Left = 8,
                                      .Top = 120,
                                      .Width = 75,
                                      .Height = 26,
                                      .Anchors = akLeft | akBottom});
    RECT r{0, 0, 600, 500};
    AdjustWindowRectEx(&r, GetWindowLongW(form->Handle(), GWL_STYLE), FALSE,
                       GetWindowLongW(form->Handle(), GWL_EXSTYLE));
    form->SetBounds(0, 0, r.right - r.left, r.bottom - r.top);
    ASSERT_EQ(form->ClientWidth(), 600);
    struct Case {
        TControl* control;
        int left, top, width, height;
    } cases[] = {{all, 10, 20, 550, 450},
                 {right, 500, 5, 80, 20},
                 {fixed, 5, 5, 40, 20},
                 {bottom, 0, 450 - 13, 550, 13},
                 {corner, 8, 120 + 300, 75, 26}};
    for (const Case& c : cases)
        EXPECT_EQ(std::make_tuple(c.control->Left(), c.control->Top(), c.control->Width(),
                                  c.control->Height()),
                  std::make_tuple(c.left, c.top, c.width, c.height))
            << c.control->Caption().size();
}

// Start-up creates forms that may never be shown: a label measures its caption (a picture drawn
// to find its ink) only once its form is laid out, on the first show, and after that whenever
// its caption changes.
TEST_F(ControlsTest, ALabelMeasuresItsCaptionFromItsFormsFirstShowOn) {
    auto* label = new TLabel(form, {.Left = 10, .Top = 10, .Caption = L"Breaks every"});
    EXPECT_EQ(label->Width(), 0);
    label->SetCaption(L"Display message");
    EXPECT_EQ(label->Width(), 0);
    form->Show();
    const int shown = label->Width();
    EXPECT_GT(shown, 0);
    EXPECT_GT(label->Height(), 0);
    label->SetCaption(L"Display message, longer");
    EXPECT_GT(label->Width(), shown);
    form->Hide();
}

namespace {
BOOL CALLBACK CountWindow(HWND hwnd, LPARAM count) {
    if (ClassOf(hwnd) == L"TavrinForm")
        ++*reinterpret_cast<int*>(count);
    return TRUE;
}
// The forms of this thread that have a window.
int ThreadWindows() {
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}
} // namespace

// Start-up creates forms that may never be shown: they make no window until one is needed, and
// what the program gives their controls meanwhile is in the windows when they come.
TEST(LazyWindows, AFormMakesItsWindowsOnFirstShowWithWhatItsControlsWereGiven) {
    const int before = ThreadWindows();
    TForm form(nullptr, {.Caption = L"Later", .ClientWidth = 300, .ClientHeight = 200});
    auto* panel = new TPanel(&form, {.Width = 200, .Height = 100, .Caption = L"Panel"});
    auto* label = new TLabel(&form, {.Parent = panel, .Left = 4, .Top = 4, .Caption = L"Old"});
    auto* button = new TButton(&form, {.Top = 120, .Caption = L"OK", .TabOrder = 2});
    auto* check = new TCheckBox(&form, {.Top = 150, .Caption = L"Check", .TabOrder = 1}, true);
    auto* edit = new TEdit(&form, {.Top = 170, .Caption = L"Text", .TabOrder = 0}, 5);
    auto* spin =
        new TSpinEdit(&form, {.Left = 100, .Top = 170, .Width = 49, .Height = 22}, 1, 720, 60, 3);
    int clicks = 0;
    check->OnClick = [&](TObject*) { ++clicks; };

    label->SetCaption(L"New caption");
    check->SetChecked(false);
    spin->SetValue(999);
    edit->SetText(L"Given");
    button->SetEnabled(false);
    button->SetDefault(true);
    panel->SetVisible(false);
    EXPECT_EQ(label->Caption(), L"New caption");
    EXPECT_FALSE(check->Checked());
    EXPECT_EQ(clicks, 1); // a change by program raises the click with or without a window
    EXPECT_EQ(spin->Value(), 720);
    EXPECT_EQ(edit->Text(), L"Given");
    EXPECT_FALSE(button->Enabled());
    EXPECT_FALSE(panel->Visible());
    EXPECT_FALSE(form.Visible());
    for (TControl* control :
         std::initializer_list<TControl*>{&form, panel, label, button, check, edit, spin})
        EXPECT_FALSE(control->HandleAllocated()) << control->Caption().size();
    EXPECT_EQ(ThreadWindows(), before);

    form.Show();
    EXPECT_EQ(ThreadWindows(), before + 1);
    EXPECT_EQ(GetParent(label->Handle()), panel->Handle());
    EXPECT_EQ(TextOf(label->Handle()), L"New caption");
    EXPECT_GT(label->Width(), 0); // measured on the show
    EXPECT_EQ(SendMessageW(check->Handle(), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(TextOf(spin->Handle()), L"720");
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(spin->UpDownHandle(), UDM_GETBUDDY, 0, 0)),
              spin->Handle());
    EXPECT_EQ(TextOf(edit->Handle()), L"Given");
    EXPECT_EQ(SendMessageW(edit->Handle(), EM_GETLIMITTEXT, 0, 0), 5);
    EXPECT_FALSE(IsWindowEnabled(button->Handle()));
    EXPECT_TRUE(SendMessageW(button->Handle(), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON);
    EXPECT_FALSE(IsWindowVisible(panel->Handle()));
    EXPECT_TRUE(IsWindowVisible(edit->Handle()));
    // Tab walks the stops by their order, as it does for windows made at once.
    EXPECT_EQ(GetNextDlgTabItem(form.Handle(), nullptr, FALSE), edit->Handle());
    EXPECT_EQ(GetNextDlgTabItem(form.Handle(), edit->Handle(), FALSE), check->Handle());
    EXPECT_EQ(clicks, 1);
    form.Hide();
}

// Tab walks the stops by their order, and those of one order as they were made.
TEST(TabOrder, TabWalksTheStopsByOrderThenAsTheyWereMade) {
    const struct Case {
        std::vector<int> orders; // as the controls are made
        std::vector<int> walk;   // the controls Tab reaches, from the first
    } cases[] = {
        {{2, 1, 0}, {2, 1, 0}},
        {{1, 1, 1}, {0, 1, 2}},
        {{3, 1, 1, 0, 2, 1}, {3, 1, 2, 5, 4, 0}},
        {{1, 0, 0, 1}, {1, 2, 0, 3}},
    };
    for (const Case& c : cases) {
        TForm form(nullptr, {.Caption = L"Tabs", .ClientWidth = 300, .ClientHeight = 200});
        std::vector<HWND> made;
        for (int order : c.orders)
            made.push_back(
                (new TButton(&form, {.Top = 25 * static_cast<int>(made.size()), .TabOrder = order}))
                    ->Handle());
        form.Show();
        // Tab from the last window goes round to the first stop.
        const HWND last = GetWindow(GetWindow(form.Handle(), GW_CHILD), GW_HWNDLAST);
        const HWND first = GetNextDlgTabItem(form.Handle(), last, FALSE);
        std::vector<int> walk;
        HWND at = first;
        do {
            walk.push_back(
                static_cast<int>(std::find(made.begin(), made.end(), at) - made.begin()));
            at = GetNextDlgTabItem(form.Handle(), at, FALSE);
        } while (at && at != first && walk.size() <= made.size());
        EXPECT_EQ(walk, c.walk) << ::testing::PrintToString(c.orders);
        form.Hide();
    }
}

TEST_F(ControlsTest, CheckBoxRaisesClickOnUserAndProgramChangesOnly) {
    auto* check = new TCheckBox(
        form, {.Width = 129, .Height = 17, .Caption = L"Wait for button click:"}, true);
    int clicks = 0;
    check->OnClick = [&](TObject* sender) {
        EXPECT_EQ(sender, check);
        ++clicks;
    };
    check->SetChecked(true); // already so: nothing
    EXPECT_EQ(clicks, 0);
    check->SetChecked(false);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(check->Checked());
    SendMessageW(check->Handle(), BM_CLICK, 0, 0); // as the user clicks
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(check->Checked());
    EXPECT_TRUE(GetWindowLongW(check->Handle(), GWL_STYLE) & BS_LEFTTEXT);
}

TEST_F(ControlsTest, SpinEditReadsParsesAndClamps) {
    auto* spin = new TSpinEdit(form, {.Width = 49, .Height = 22, .TabOrder = 0}, 1, 720, 60, 3);
    auto* other = new TButton(form, {.Caption = L"OK", .TabOrder = 1});
    struct Case {
        const wchar_t* text;
        int value;
    } reads[] = {{L"45", 45}, {L"999", 999}, {L"abc", 1}, {L"", 1}, {L"-5", -5}};
    for (const Case& c : reads) {
        spin->SetText(c.text);
        EXPECT_EQ(spin->Value(), c.value) << c.value; // reading does not clamp
    }
    spin->SetValue(5000);
    EXPECT_EQ(spin->Text(), L"720");
    spin->SetValue(0);
    EXPECT_EQ(spin->Text(), L"1");

    // Typing, a key at a time into an empty field: digits, signs and the decimal separator of
    // the user's locale pass; letters, blanks, Enter and the other separator do not.
    wchar_t separator[4] = L".";
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 4);
    const wchar_t otherSeparator = separator[0] == L',' ? L'.' : L',';
    struct Key {
        wchar_t c;
        bool passes;
    } keys[] = {{L'0', true},
                {L'5', true},
                {L'9', true},
                {L'+', true},
                {L'-', true},
                {separator[0], true},
                {L'a', false},
                {L'x', false},
                {L' ', false},
                {L'\r', false},
                {otherSeparator, false},
                {L'/', false}};
    for (const Key& k : keys) {
        spin->SetText(L"");
        SendMessageW(spin->Handle(), WM_CHAR, k.c, 0);
        EXPECT_EQ(spin->Text(), k.passes ? String(1, k.c) : String()) << int(k.c);
    }
    // Backspace, a control character, still edits; the fourth character is one too many.
    spin->SetText(L"");
    for (wchar_t c : String(L"12\b3"))
        SendMessageW(spin->Handle(), WM_CHAR, c, 0);
    EXPECT_EQ(spin->Text(), L"13");
    for (wchar_t c : String(L"456"))
        SendMessageW(spin->Handle(), WM_CHAR, c, 0);
    EXPECT_EQ(spin->Text(), L"134");
    EXPECT_EQ(SendMessageW(spin->Handle(), EM_GETLIMITTEXT, 0, 0), 3);

    // Leaving the field writes back a clamped value, and only when out of range.
    struct Leave {
        const wchar_t* typed;
        const wchar_t* after;
    } leaves[] = {{L"999", L"720"}, {L"0", L"1"}, {L"-5", L"1"}, {L"30", L"30"}, {L"x", L"x"}};
    for (const Leave& c : leaves) {
        spin->SetText(c.typed);
        SendMessageW(spin->Handle(), WM_KILLFOCUS, reinterpret_cast<WPARAM>(other->Handle()), 0);
        EXPECT_EQ(spin->Text(), c.after);
    }

    // The arrows step by one within the limits.
    auto step = [&](int delta) {
        NMUPDOWN change{};
        change.hdr.hwndFrom = spin->UpDownHandle();
        change.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(spin->UpDownHandle()));
        change.hdr.code = UDN_DELTAPOS;
        change.iDelta = delta;
        SendMessageW(form->Handle(), WM_NOTIFY, change.hdr.idFrom,
                     reinterpret_cast<LPARAM>(&change));
    };
    spin->SetValue(719);
    step(1);
    EXPECT_EQ(spin->Value(), 720);
    step(1);
    EXPECT_EQ(spin->Value(), 720);
    spin->SetValue(2);
    step(-1);
    step(-1);
    EXPECT_EQ(spin->Value(), 1);
}

TEST_F(ControlsTest, AnExceptionInAHandlerReachesTheErrorBoxAndStopsThere) {
    MessageBoxRecorder boxes;
    auto* button = new TButton(form, {.Width = 75, .Height = 25, .Caption = L"Boom"});
    button->OnClick = [](TObject*) { throw Exception(L"Unable to write to C:\\x.ini"); };
    SendMessageW(button->Handle(), BM_CLICK, 0, 0);
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, L"Unable to write to C:\\x.ini");
    EXPECT_TRUE(boxes.Shown[0].Flags & MB_ICONERROR);
}
