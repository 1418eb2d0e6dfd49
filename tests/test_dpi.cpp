// The dialogs, the overlay and the tray icon at 96, 120, 144 and 192 dpi, and a change of DPI
// while a dialog is open.
//
// Wine takes its screen's DPI from HKCU\Control Panel\Desktop LogPixels once, when a process
// starts: each DPI runs in a child process of this suite, started with the value set. The suite
// runs alone (RUN_SERIAL), since every Wine program started meanwhile would see the value too.
#include "TavrinFixture.h"

#include "Dpi.h"
#include "EveryText.h"
#include "LabelInk.h"
#include "ShellStandIn.h"
#include "f_About.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr const wchar_t* LayoutDpiVariable = L"TAVRIN_LAYOUT_DPI";

// The value for the test's lifetime; what was there before comes back.
class LogPixelsSetting {
public:
    LogPixelsSetting() {
        DWORD size = sizeof(FOld);
        FHad = RegGetValueW(HKEY_CURRENT_USER, DesktopKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr,
                            &FOld, &size) == ERROR_SUCCESS;
    }
    ~LogPixelsSetting() {
        if (FHad)
            Set(FOld);
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, DesktopKey, L"LogPixels");
    }
    LogPixelsSetting(const LogPixelsSetting&) = delete;
    LogPixelsSetting& operator=(const LogPixelsSetting&) = delete;
    static LSTATUS Set(DWORD dpi) {
        return RegSetKeyValueW(HKEY_CURRENT_USER, DesktopKey, L"LogPixels", REG_DWORD, &dpi,
                               sizeof(dpi));
    }

private:
    DWORD FOld = 0;
    bool FHad = false;
};

constexpr const char* ChildTest = "DISABLED_AtTheDpiThisProcessStartedWith";

// The child's report and output, read back and deleted: a run whose filter selected nothing
// also ends with 0, so the report must show the checks ran. The output is kept apart: ctest
// takes a skip mark anywhere in a test's output for a skip of that test, which fails nothing.
class ChildReport {
public:
    ChildReport() {
        wchar_t folder[MAX_PATH] = L"";
        GetTempPathW(MAX_PATH, folder);
        const String stem =
            String(folder) + L"tavrin-dpi-" + IntToStr(static_cast<int>(GetCurrentProcessId()));
        FPath = stem + L".xml";
        FOutputPath = stem + L".txt";
        DeleteFileW(FPath.c_str());
        DeleteFileW(FOutputPath.c_str());
    }
    ~ChildReport() {
        DeleteFileW(FPath.c_str());
        DeleteFileW(FOutputPath.c_str());
    }
    ChildReport(const ChildReport&) = delete;
    ChildReport& operator=(const ChildReport&) = delete;
    const String& Path() const { return FPath; }
    const String& OutputPath() const { return FOutputPath; }
    // What the child printed, with gtest's skip mark reworded so that ctest does not take it.
    std::string Output() const {
        std::string text = Read(FOutputPath);
        for (size_t at; (at = text.find("[  SKIPPED ]")) != std::string::npos;)
            text.replace(at, 12, "[  skipped ]");
        return text;
    }
    // Whether the report names the checks as run to their end, neither skipped nor failed.
    bool ChecksRan() const {
        const std::string text = Read(FPath);
        const size_t at = text.find(std::string("<testcase name=\"") + ChildTest + "\"");
        if (at == std::string::npos)
            return false;
        const std::string testcase = text.substr(at, text.find('>', at) - at);
        return testcase.find("status=\"run\"") != std::string::npos &&
               testcase.find("result=\"completed\"") != std::string::npos &&
               text.find("<failure", at) == std::string::npos;
    }

private:
    static std::string Read(const String& path) {
        std::string text;
        if (FILE* file = _wfopen(path.c_str(), L"rb")) {
            char buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof(buffer), file)) > 0;)
                text.append(buffer, n);
            fclose(file);
        }
        return text;
    }
    String FPath;
    String FOutputPath;
};

// This suite again, running only the checks below at the DPI it was started with; its report
// and its output go to the report's files. The exit code, or -1 when it could not start or did
// not end.
long RunChildAtDpi(int dpi, const ChildReport& report) {
    SECURITY_ATTRIBUTES inherited{sizeof(inherited), nullptr, TRUE};
    const UniqueKernelHandle output(CreateFileW(report.OutputPath().c_str(), GENERIC_WRITE,
                                                FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (output.get() == INVALID_HANDLE_VALUE)
        return -1;
    SetEnvironmentVariableW(LayoutDpiVariable, IntToStr(dpi).c_str());
    String command =
        L"\"" + ParamStr0() + L"\" --gtest_also_run_disabled_tests --gtest_filter=DpiLayout." +
        String(ChildTest, ChildTest + strlen(ChildTest)) + L" --gtest_output=xml:" + report.Path();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    SetEnvironmentVariableW(LayoutDpiVariable, nullptr);
    if (!started)
        return -1;
    UniqueKernelHandle child(process.hProcess);
    UniqueKernelHandle thread(process.hThread);
    const bool ended =
        PumpUntil([&] { return WaitForSingleObject(child.get(), 0) == WAIT_OBJECT_0; },
                  std::chrono::minutes(4));
    DWORD code = 0;
    if (!ended || !GetExitCodeProcess(child.get(), &code)) {
        TerminateProcess(child.get(), 1);
        return -1;
    }
    return static_cast<long>(code);
}

int FontHeight(HFONT font) {
    LOGFONTW lf{};
    GetObjectW(font, sizeof(lf), &lf);
    return lf.lfHeight;
}

// The font a standard control was given.
int FontHeight(HWND window) {
    return FontHeight(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
}

// The options dialog's layout at 96 dpi; width 0: sized to its caption.
struct LayoutRow {
    const wchar_t* name;
    int left, top, width, height;
};
constexpr LayoutRow OptionsLayout[] = {
    {L"lblBreaksEvery", 16, 34, 0, 0},
    {L"lblMins", 171, 34, 0, 0},
    {L"lblDisplayMessage", 66, 105, 0, 0},
    {L"lblSeconds", 214, 105, 0, 0},
    {L"lblMessage", 16, 132, 0, 0},
    {L"spnBreakEveryMinutes", 116, 31, 49, 22},
    {L"chkRunAtStartup", 16, 8, 129, 17},
    {L"btnOK", 178, 157, 75, 25},
    {L"spnDisplayMessageSeconds", 159, 102, 49, 22},
    {L"chkBreakOnTheHour", 16, 59, 129, 17},
    {L"chkUseButton", 16, 82, 129, 17},
    {L"edtMessage", 68, 130, 185, 21},
};

std::string Narrow(const String& text) {
    return std::string(text.begin(), text.end());
}

// Every auto-sized label is wide enough for its caption with its own font and draws all of it.

// The options dialog as it is laid out at a DPI.
void ExpectOptionsLayoutAt(TfrmOptions& f, int dpi) {
    const auto s = [dpi](int value) { return MulDiv(value, dpi, 96); };
    EXPECT_EQ(f.ClientWidth(), s(266)) << dpi;
    EXPECT_EQ(f.ClientHeight(), s(192)) << dpi;
    EXPECT_EQ(f.PixelsPerInch(), dpi);
    ASSERT_EQ(f.ComponentCount(), static_cast<int>(std::size(OptionsLayout)));
    for (size_t i = 0; i < std::size(OptionsLayout); ++i) {
        const LayoutRow& r = OptionsLayout[i];
        auto* control = dynamic_cast<TControl*>(f.Components()[i]);
        ASSERT_NE(control, nullptr);
        ASSERT_EQ(control->Name, r.name);
        const std::string name = Narrow(control->Name) + " at " + std::to_string(dpi);
        EXPECT_EQ(control->Left(), s(r.left)) << name;
        EXPECT_EQ(control->Top(), s(r.top)) << name;
        if (r.width) {
            EXPECT_EQ(OuterRight(control), s(r.left) + s(r.width)) << name;
            EXPECT_EQ(control->Height(), s(r.height)) << name;
        }
        if (auto* spin = dynamic_cast<TSpinEdit*>(control)) {
            // Field and arrows together fill the layout's rectangle: the arrows as wide as the
            // system's at this DPI, at its right edge, the field up to them or over their edge.
            RECT arrows{};
            GetWindowRect(spin->UpDownHandle(), &arrows);
            MapWindowPoints(HWND_DESKTOP, f.Handle(), reinterpret_cast<POINT*>(&arrows), 2);
            EXPECT_EQ(std::make_tuple(arrows.right - arrows.left, arrows.top, arrows.bottom),
                      std::make_tuple(SystemMetricForDpi(SM_CXVSCROLL, dpi), s(r.top),
                                      s(r.top) + s(r.height)))
                << name;
            const int fieldRight = control->Left() + control->Width();
            EXPECT_GE(fieldRight, arrows.left) << name;
            EXPECT_LT(fieldRight, arrows.right) << name;
        }
        EXPECT_EQ(FontHeight(control->Handle()), -s(11)) << name;
    }
    ExpectWholeCaptions(f, " at " + std::to_string(dpi));
}

// The overlay at a DPI: it covers the whole primary screen, its panel keeps the margins of its
// layout, and "I'm back" is on the screen.
void ExpectOverlayLayoutAt(TfrmBackground& overlay, int dpi) {
    const auto s = [dpi](int v) { return MulDiv(v, dpi, 96); };
    EXPECT_EQ(overlay.PixelsPerInch(), dpi);
    EXPECT_EQ(std::make_tuple(overlay.Left(), overlay.Top(), overlay.Width(), overlay.Height()),
              std::make_tuple(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
    TPanel* panel = overlay.pnlInfo;
    EXPECT_EQ(std::make_tuple(panel->Left(), panel->Top(),
                              overlay.ClientWidth() - panel->Left() - panel->Width(),
                              overlay.ClientHeight() - panel->Top() - panel->Height()),
              std::make_tuple(s(72), s(98), s(109), s(97)));
    EXPECT_EQ(FontHeight(panel->Font().Handle()), -s(24)); // the panel draws its caption itself
    TButton* back = overlay.btnImBack;
    EXPECT_EQ(std::make_tuple(back->Left(), back->Width(), back->Height(),
                              panel->ClientHeight() - back->Top() - back->Height()),
              std::make_tuple(s(8), s(75), s(26), s(255) - s(220) - s(26)));
    EXPECT_EQ(FontHeight(back->Handle()), -s(13));
    TLabel* count = overlay.lblClose;
    EXPECT_EQ(std::make_tuple(count->Left(), count->Width(), count->Height(),
                              count->Top() + count->Height()),
              std::make_tuple(0, panel->ClientWidth(), s(13), panel->ClientHeight()));
    EXPECT_EQ(FontHeight(count->Handle()), -s(11));
    RECT onScreen{};
    GetWindowRect(back->Handle(), &onScreen);
    EXPECT_TRUE(onScreen.left >= 0 && onScreen.top >= 0 &&
                onScreen.right <= GetSystemMetrics(SM_CXSCREEN) &&
                onScreen.bottom <= GetSystemMetrics(SM_CYSCREEN))
        << "I'm back off the screen at " << dpi;
}

// Where a window's text changes its picture: the box of the pixels that differ from its picture
// without the text.
std::optional<RECT> TextInkBox(HWND hwnd) {
    wchar_t text[512] = L"";
    GetWindowTextW(hwnd, text, 512);
    RECT client{};
    GetClientRect(hwnd, &client);
    const std::vector<COLORREF> with = ClientPixels(hwnd);
    SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    const std::vector<COLORREF> without = ClientPixels(hwnd);
    SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    std::optional<RECT> box;
    for (size_t i = 0; i < with.size() && i < without.size(); ++i) {
        if (with[i] == without[i])
            continue;
        const LONG x = static_cast<LONG>(i % static_cast<size_t>(client.right));
        const LONG y = static_cast<LONG>(i / static_cast<size_t>(client.right));
        if (!box)
            box = RECT{x, y, x + 1, y + 1};
        box = RECT{std::min(box->left, x), std::min(box->top, y), std::max(box->right, x + 1),
                   std::max(box->bottom, y + 1)};
    }
    return box;
}

// A text drawn by the test on one line, every character as itself, with a font: the box of its
// ink from the top left of its cell, and the cell's size.
struct TDrawnText {
    RECT ink{};
    SIZE cell{};
};

TDrawnText DrawnAlone(const String& text, HFONT font) {
    constexpr UINT flags = DT_SINGLELINE | DT_NOPREFIX;
    HDC screen = GetDC(nullptr);
    UniqueDC dc(CreateCompatibleDC(screen));
    const HGDIOBJ oldFont = SelectObject(dc.get(), font);
    RECT cell{0, 0, 0, 0};
    DrawTextW(dc.get(), text.c_str(), -1, &cell, flags | DT_CALCRECT);
    constexpr int margin = 20;
    const int width = cell.right + 2 * margin, height = cell.bottom + 2 * margin;
    UniqueBitmap picture(CreateCompatibleBitmap(screen, width, height));
    ReleaseDC(nullptr, screen);
    const HGDIOBJ oldPicture = SelectObject(dc.get(), picture.get());
    RECT all{0, 0, width, height};
    FillRect(dc.get(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(dc.get(), TRANSPARENT);
    SetTextColor(dc.get(), RGB(0, 0, 0));
    RECT at{margin, margin, width, height};
    DrawTextW(dc.get(), text.c_str(), -1, &at, flags);
    TDrawnText drawn{{width, height, 0, 0}, {cell.right, cell.bottom}};
    const COLORREF white = RGB(255, 255, 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (GetPixel(dc.get(), x, y) != white)
                drawn.ink = {std::min(drawn.ink.left, LONG{x - margin}),
                             std::min(drawn.ink.top, LONG{y - margin}),
                             std::max(drawn.ink.right, LONG{x + 1 - margin}),
                             std::max(drawn.ink.bottom, LONG{y + 1 - margin})};
    SelectObject(dc.get(), oldPicture);
    SelectObject(dc.get(), oldFont);
    return drawn;
}

// The break's message as the overlay draws it: centred both ways in the panel, in bold Tahoma of
// 24 pixels at 96 dpi, and an "&" in it shown as itself. Compared with the same text drawn here
// in the font the layout names, bold and not.
void ExpectTheMessageDrawnAt(TfrmMain& main, TfrmBackground& overlay, int dpi) {
    const auto font = [dpi](int weight) {
        return UniqueFont(CreateFontW(-MulDiv(24, dpi, 96), 0, 0, 0, weight, FALSE, FALSE, FALSE,
                                      DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                      DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma"));
    };
    const UniqueFont bold = font(FW_BOLD), normal = font(FW_NORMAL);
    for (const String& message : {Texts::DefaultMessage, String(L"Stretch & drink")}) {
        const std::string what = Narrow(message) + " at " + std::to_string(dpi);
        main.Options()->edtMessage->SetText(message);
        main.ShowBreakScreen();
        UpdateWindow(overlay.Handle());
        const TDrawnText wanted = DrawnAlone(message, bold.get());
        const TDrawnText plain = DrawnAlone(message, normal.get());
        const auto width = [](const RECT& r) { return r.right - r.left; };
        // The two weights tell apart at this size.
        ASSERT_GT(width(wanted.ink) - width(plain.ink), 2) << what;
        const std::optional<RECT> ink = TextInkBox(overlay.pnlInfo->Handle());
        ASSERT_TRUE(ink) << what << ": no message drawn";
        RECT panel{};
        GetClientRect(overlay.pnlInfo->Handle(), &panel);
        const LONG left = (panel.right - wanted.cell.cx) / 2 + wanted.ink.left;
        const LONG top = (panel.bottom - wanted.cell.cy) / 2 + wanted.ink.top;
        EXPECT_NEAR(width(*ink), width(wanted.ink), 1) << what;
        EXPECT_NEAR(ink->bottom - ink->top, wanted.ink.bottom - wanted.ink.top, 1) << what;
        EXPECT_NEAR(ink->left, left, 1) << what;
        EXPECT_NEAR(ink->top, top, 1) << what;
        overlay.Close();
    }
    main.Options()->edtMessage->SetText(Texts::DefaultMessage);
}

// The system's small icon at 100, 125, 150 and 200 %.
int SmallIconAt(int dpi) {
    switch (dpi) {
    case 96:
        return 16;
    case 120:
        return 20;
    case 144:
        return 24;
    case 192:
        return 32;
    }
    return 0;
}

} // namespace

TEST(DpiTable, EveryLayoutAt96_120_144And192Dpi) {
    const LogPixelsSetting restore;
    for (const int dpi : {96, 120, 144, 192}) {
        ASSERT_EQ(LogPixelsSetting::Set(static_cast<DWORD>(dpi)), ERROR_SUCCESS);
        const ChildReport report;
        EXPECT_EQ(RunChildAtDpi(dpi, report), 0)
            << "the layout checks failed at " << dpi << " dpi:\n"
            << report.Output();
        EXPECT_TRUE(report.ChecksRan())
            << "the layout checks did not run to their end at " << dpi << " dpi:\n"
            << report.Output();
    }
}

using DpiLayout = TavrinFixture;

// Run by the test above, in a process started at one DPI.
TEST_F(DpiLayout, DISABLED_AtTheDpiThisProcessStartedWith) {
    wchar_t value[16] = L"";
    GetEnvironmentVariableW(LayoutDpiVariable, value, 16);
    const int dpi = static_cast<int>(TryStrToInt(value).value_or(0));
    ASSERT_NE(dpi, 0) << "started without " << Narrow(LayoutDpiVariable);
    // Wine took the value: the screen and the windows are at that DPI.
    ASSERT_EQ(SystemDpi(), dpi);
    ASSERT_EQ(SystemMetricForDpi(SM_CXVSCROLL, dpi), GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(DpiForWindow(main->Handle()), dpi);
    EXPECT_EQ(WindowDpiAwareness(main->Handle()), TDpiAwareness::PerMonitor);

    // The options dialog, on its first show.
    TfrmOptions& f = Options();
    f.Show();
    ExpectOptionsLayoutAt(f, dpi);
    f.Close();

    // The overlay covers the whole screen; its panel keeps the margins of its layout.
    main->ShowBreakScreen();
    ExpectOverlayLayoutAt(*overlay, dpi);
    overlay->Close();
    ExpectTheMessageDrawnAt(*main, *overlay, dpi);

    // The tray icon is the system's small icon at this DPI.
    const SIZE icon = IconSize(main->trayIcon->Icon());
    EXPECT_EQ(icon.cx, SmallIconAt(dpi));
    EXPECT_EQ(icon.cy, SmallIconAt(dpi));

    // The About box keeps its 96-dpi layout, created unaware, in its own coordinates.
    bool seen = false;
    Script script;
    script.steps = {[&] {
        TfrmAbout* box = VisibleForm<TfrmAbout>();
        if (!box)
            return false;
        seen = true;
        EXPECT_EQ(WindowDpiAwareness(box->Handle()), TDpiAwareness::Unaware);
        EXPECT_EQ(DpiForWindow(box->Handle()), 96);
        {
            const TDpiAwarenessScope unaware(TDpiAwareness::Unaware);
            RECT client{};
            GetClientRect(box->Handle(), &client);
            EXPECT_EQ(std::make_pair(client.right, client.bottom), std::make_pair(322L, 246L));
            EXPECT_EQ(box->btnOK->Left(), 224);
            EXPECT_EQ(box->btnOK->Width(), 73);
            EXPECT_EQ(FontHeight(box->lblCopyright->Handle()), -11);
            ExpectWholeCaptions(*box, " at " + std::to_string(dpi));
        }
        PostMessageW(box->Handle(), WM_CLOSE, 0, 0);
        return true;
    }};
    main->mniAboutClick(main->mniAbout);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(script.Done());

    // Every text stands out in a contrast theme at this DPI too.
    for (const TestTheme& theme : {DarkContrastTheme(), LightContrastTheme()})
        ExpectEveryTextStandsOutIn(*main, *overlay, theme, "at " + std::to_string(dpi) + " dpi");
}

using DpiChange = TavrinFixture;

// Moved to a monitor of 144 dpi while it is open: Windows sends the new DPI and the rectangle it
// suggests, and the dialog takes both.
TEST_F(DpiChange, AnOpenOptionsDialogLaysItselfOutAgainInTheSuggestedRectangle) {
    const int from = SystemDpi(), to = from == 144 ? 192 : 144;
    TfrmOptions& f = Options();
    // Where Windows would put the dialog at a DPI: its layout's client size there in the frame
    // it has (Wine draws the frame at the system DPI whatever the message says).
    const auto suggestion = [&f](int dpi) {
        const int frameWidth = f.Width() - f.ClientWidth();
        const int frameHeight = f.Height() - f.ClientHeight();
        const int left = f.Left() + 40, top = f.Top() + 30;
        return RECT{left, top, left + MulDiv(266, dpi, 96) + frameWidth,
                    top + MulDiv(192, dpi, 96) + frameHeight};
    };
    RECT suggested{};
    RECT after{};
    bool sent = false;
    Script script;
    script.steps = {
        [&] {
            if (!f.Visible())
                return false;
            suggested = suggestion(to);
            SendMessageW(f.Handle(), WM_DPICHANGED, MAKEWPARAM(to, to),
                         reinterpret_cast<LPARAM>(&suggested));
            sent = true;
            GetWindowRect(f.Handle(), &after);
            ExpectOptionsLayoutAt(f, to);
            // And back where it came from.
            RECT back = suggestion(from);
            SendMessageW(f.Handle(), WM_DPICHANGED, MAKEWPARAM(from, from),
                         reinterpret_cast<LPARAM>(&back));
            ExpectOptionsLayoutAt(f, from);
            PostMessageW(f.Handle(), WM_CLOSE, 0, 0);
            return true;
        },
    };
    main->mniConfigureClick(main->mniConfigure);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(std::make_tuple(after.left, after.top, after.right, after.bottom),
              std::make_tuple(suggested.left, suggested.top, suggested.right, suggested.bottom));
}

// The primary monitor's scale changes while Tavrin runs. Whatever news of it comes (Windows
// documents none for hidden windows; a display change comes with it, and a window that is shown
// hears WM_DPICHANGED), the shell gets the system's small icon at the primary monitor's DPI as it
// is then, whatever DPI the message names. Wine changes no scale while a program runs: the
// primary monitor's DPI comes through the tray's seam, and the shell is the stand-in.
TEST_F(DpiChange, TheTrayIconGoesToTheShellAtThePrimaryMonitorsSmallIconSize) {
    const int from = SystemDpi(), to = from == 144 ? 192 : 144;
    TShellStandIn shell;
    int primaryDpi = from;
    TTrayIcon& icon = *main->trayIcon;
    const TIconInStandIn inTheStandIn(icon, shell, &primaryDpi);
    const HWND tray = icon.Handle();
    ASSERT_TRUE(shell.Find(tray));
    EXPECT_EQ(IconSize(shell.Find(tray)->icon).cx, SmallIconAt(from));
    const struct Case {
        const char* what;
        std::function<void()> news;
    } cases[] = {
        {"a DPI change of the main window naming the old DPI",
         [&] {
             RECT r{};
             GetWindowRect(main->Handle(), &r);
             SendMessageW(main->Handle(), WM_DPICHANGED, MAKEWPARAM(from, from),
                          reinterpret_cast<LPARAM>(&r));
         }},
        {"a display change",
         [&] {
             SendToOurTopLevelWindows(WM_DISPLAYCHANGE, 32,
                                      MAKELPARAM(Screen->Width(), Screen->Height()));
         }},
        {"the shell's broadcast, icon kept", [&] { shell.Restart(true); }},
        {"the shell's restart", [&] { shell.Restart(false); }},
    };
    for (const Case& c : cases) {
        for (const int dpi : {to, from}) {
            primaryDpi = dpi;
            c.news();
            ASSERT_TRUE(shell.Find(tray)) << c.what;
            const SIZE size = IconSize(shell.Find(tray)->icon);
            EXPECT_EQ(size.cx, SmallIconAt(dpi)) << c.what << " at " << dpi;
            EXPECT_EQ(size.cy, SmallIconAt(dpi)) << c.what << " at " << dpi;
            EXPECT_TRUE(icon.Shown()) << c.what;
        }
    }
}

// The primary monitor's scale changes during a break. Windows sends the overlay the new DPI and
// the rectangle it suggests, which the WM_DPICHANGED reference describes as the window's present
// one scaled for the new DPI: larger or smaller than the screen, whose size in pixels stays.
// Wine sends no such message when the scale changes; the test sends what Windows would. No
// display change follows: the overlay still covers the screen, laid out at the new DPI.
TEST_F(DpiChange, AVisibleOverlayStillCoversTheScreenAtANewScale) {
    main->ShowBreakScreen();
    ASSERT_TRUE(overlay->Visible());
    ExpectOverlayLayoutAt(*overlay, SystemDpi());
    for (const int to : {144, 192, 120, 96, SystemDpi()}) {
        SendDpiChanged(*overlay, to);
        EXPECT_TRUE(overlay->Visible()) << to;
        ExpectOverlayLayoutAt(*overlay, to);
    }
}
