#include "TavrinFixture.h"

#include "IniFiles.h"
#include "Registry.h"

#include <algorithm>
#include <commctrl.h>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The settings file beside the test program and the one Run value are shared with every other
// test of the same program, so each test starts and ends without them.
struct ConfigureFixture : TavrinFixture {
    fs::path ini = fs::path(TfrmMain::SettingsFileName());
    ConfigureFixture() { Clean(); }
    ~ConfigureFixture() override {
        Clean();
        TRegistry::SetValueWriter(nullptr);
        TIniFile::SetSaveSteps({});
    }
    void Clean() {
        std::error_code ignored;
        fs::remove_all(ini, ignored);
        DeleteRunValue();
    }
    HWND Dialog() { return Options().Handle(); }
    // Queued now, handled by the dialog's own loop once it is up.
    void PostClick(TControl* control) { PostMessageW(control->Handle(), BM_CLICK, 0, 0); }
    void PostType(TControl* control, const wchar_t* text) {
        PostMessageW(control->Handle(), EM_SETSEL, 0, -1);
        for (const wchar_t* c = text; *c; ++c)
            PostMessageW(control->Handle(), WM_CHAR, *c, 0);
    }
    void RunConfigure() { main->mniConfigureClick(main->mniConfigure); }
    void ExpectARefusedSave(const std::function<void()>& refuse);
};

// Counts the WM_SYSCOLORCHANGE messages that reach a window.
LRESULT CALLBACK CountColourChanges(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                    DWORD_PTR count) {
    if (msg == WM_SYSCOLORCHANGE)
        ++*reinterpret_cast<int*>(count);
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

} // namespace

using OptionsDialog = ConfigureFixture;
using Configure = ConfigureFixture;

TEST_F(OptionsDialog, HasItsCaptionBorderFontAndLayout) {
    TfrmOptions& f = Options();
    EXPECT_EQ(f.Caption(), Texts::OptionsCaption);
    EXPECT_EQ(f.Owner(), main);
    EXPECT_EQ(f.ClientWidth(), 266);
    EXPECT_EQ(f.ClientHeight(), 192);
    const LONG style = GetWindowLongW(f.Handle(), GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
    LOGFONTW lf{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(f.edtMessage->Handle(), WM_GETFONT, 0, 0)),
               sizeof(lf), &lf);
    EXPECT_STREQ(lf.lfFaceName, L"Tahoma");
    EXPECT_EQ(lf.lfHeight, -11);

    struct Row {
        TControl* control;
        const wchar_t* name;
        int left, top, width, height; // width 0: sized to its caption
        const wchar_t* text;
    } rows[] = {
        {f.lblBreaksEvery, L"lblBreaksEvery", 16, 34, 0, 0, L"Breaks every"},
        {f.lblMins, L"lblMins", 171, 34, 0, 0, L"minutes"},
        {f.lblDisplayMessage, L"lblDisplayMessage", 66, 105, 0, 0, L"Display message"},
        {f.lblSeconds, L"lblSeconds", 214, 105, 0, 0, L"seconds"},
        {f.lblMessage, L"lblMessage", 16, 132, 0, 0, L"Message:"},
        {f.spnBreakEveryMinutes, L"spnBreakEveryMinutes", 116, 31, 49, 22, L"60"},
        {f.chkRunAtStartup, L"chkRunAtStartup", 16, 8, 129, 17, L"Run at startup:"},
        {f.btnOK, L"btnOK", 178, 157, 75, 25, L"&OK"},
        {f.spnDisplayMessageSeconds, L"spnDisplayMessageSeconds", 159, 102, 49, 22, L"60"},
        {f.chkBreakOnTheHour, L"chkBreakOnTheHour", 16, 59, 129, 17, L"Break on the hour:"},
        {f.chkUseButton, L"chkUseButton", 16, 82, 129, 17, L"Wait for button click:"},
        {f.edtMessage, L"edtMessage", 68, 130, 185, 21, Texts::DefaultMessage.c_str()},
    };
    ASSERT_EQ(f.ComponentCount(), static_cast<int>(std::size(rows)));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(f.Components()[i], r.control) << i; // creation order
        EXPECT_EQ(r.control->Name, r.name);
        EXPECT_EQ(r.control->Left(), r.left) << i;
        EXPECT_EQ(r.control->Top(), r.top) << i;
        if (r.width) {
            EXPECT_EQ(OuterRight(r.control) - r.control->Left(), r.width) << i;
            EXPECT_EQ(r.control->Height(), r.height) << i;
        }
        EXPECT_EQ(r.control->Caption(), r.text) << i;
    }
    for (TCheckBox* check : {f.chkRunAtStartup, f.chkBreakOnTheHour, f.chkUseButton})
        EXPECT_TRUE(GetWindowLongW(check->Handle(), GWL_STYLE) & BS_LEFTTEXT);
    EXPECT_EQ(SendMessageW(f.edtMessage->Handle(), EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
    EXPECT_EQ(SendMessageW(f.spnBreakEveryMinutes->Handle(), EM_GETLIMITTEXT, 0, 0), 3);
    EXPECT_EQ(f.btnOK->ModalResult, mrOk);

    // Tab walks the fields in their tab order, and the dialog is centred.
    f.Show();
    f.chkUseButton->SetChecked(false); // the seconds field is a tab stop once enabled
    std::vector<HWND> walk;
    for (HWND at = GetNextDlgTabItem(f.Handle(), nullptr, FALSE); walk.size() < 7;
         at = GetNextDlgTabItem(f.Handle(), at, FALSE))
        walk.push_back(at);
    const std::vector<HWND> order = {f.spnBreakEveryMinutes->Handle(),
                                     f.chkRunAtStartup->Handle(),
                                     f.btnOK->Handle(),
                                     f.spnDisplayMessageSeconds->Handle(),
                                     f.chkBreakOnTheHour->Handle(),
                                     f.chkUseButton->Handle(),
                                     f.edtMessage->Handle()};
    EXPECT_EQ(walk, order);
    EXPECT_NEAR(f.Left() + f.Width() / 2, Screen->Width() / 2, 1);
    EXPECT_NEAR(f.Top() + f.Height() / 2, Screen->Height() / 2, 1);
    f.Close();
    EXPECT_FALSE(f.Visible());
    EXPECT_TRUE(IsWindow(f.Handle())); // hidden, never freed
}

TEST_F(OptionsDialog, TheSecondsFieldIsEnabledExactlyWhenTheButtonIsNotAwaited) {
    TfrmOptions& f = Options();
    EXPECT_FALSE(f.spnDisplayMessageSeconds->Enabled());
    SendMessageW(f.chkUseButton->Handle(), BM_CLICK, 0, 0); // a user's click
    EXPECT_FALSE(f.chkUseButton->Checked());
    EXPECT_TRUE(f.spnDisplayMessageSeconds->Enabled());
    SendMessageW(f.chkUseButton->Handle(), BM_CLICK, 0, 0);
    EXPECT_FALSE(f.spnDisplayMessageSeconds->Enabled());
    // Changed behind the check box's back: showing puts it right.
    SendMessageW(f.chkUseButton->Handle(), BM_SETCHECK, BST_UNCHECKED, 0);
    EXPECT_FALSE(f.spnDisplayMessageSeconds->Enabled());
    f.Show();
    EXPECT_TRUE(f.spnDisplayMessageSeconds->Enabled());
    f.Hide();
}

// Typed through the loop as the keyboard types: the fourth character is refused.
TEST_F(OptionsDialog, TheSecondsFieldTakesAtMostThreeCharacters) {
    TfrmOptions& f = Options();
    f.chkUseButton->SetChecked(false);
    f.Show();
    const HWND seconds = f.spnDisplayMessageSeconds->Handle();
    SetFocus(seconds);
    PostMessageW(seconds, EM_SETSEL, 0, -1);
    for (const wchar_t c : String(L"1234"))
        PostMessageW(seconds, WM_CHAR, c, 0);
    Pump();
    EXPECT_EQ(f.spnDisplayMessageSeconds->Caption(), L"123");
    EXPECT_EQ(SendMessageW(seconds, EM_GETLIMITTEXT, 0, 0), 3);
    f.Hide();
}

TEST_F(Configure, Typing999AndClickingOkStores720) {
    PostType(Options().spnBreakEveryMinutes, L"999");
    PostClick(Options().btnOK);
    RunConfigure();
    EXPECT_EQ(Options().spnBreakEveryMinutes->Text(), L"720");
    EXPECT_NE(Content(ini).find(L"spnBreakEveryMinutes=720\r\n"), String::npos);
}

TEST_F(Configure, EnterSavesFromAnyFieldAndEscClosesWithoutSaving) {
    const struct {
        const char* what;
        std::function<TControl*(TfrmOptions&)> field;
        const wchar_t* typed;
        WPARAM key;
        const wchar_t* stored; // nullptr: nothing saved
    } cases[] = {
        {"Enter in the message", [](TfrmOptions& o) { return o.edtMessage; }, L"Walk", VK_RETURN,
         L"edtMessage=Walk\r\n"},
        {"999 and Enter at once in the minutes",
         [](TfrmOptions& o) { return o.spnBreakEveryMinutes; }, L"999", VK_RETURN,
         L"spnBreakEveryMinutes=720\r\n"},
        {"Esc", [](TfrmOptions& o) { return o.edtMessage; }, L"Lost", VK_ESCAPE, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Clean();
        TControl* field = c.field(Options());
        Script script;
        script.steps = {[&] {
            if (!Options().Visible())
                return false;
            field->SetFocus();
            SendMessageW(field->Handle(), EM_SETSEL, 0, -1);
            for (const wchar_t* ch = c.typed; *ch; ++ch)
                PostMessageW(field->Handle(), WM_CHAR, *ch, 0);
            PressKey(field->Handle(), c.key);
            return true;
        }};
        RunConfigure();
        EXPECT_TRUE(script.Done());
        EXPECT_FALSE(Options().Visible());
        if (c.stored)
            EXPECT_NE(Content(ini).find(c.stored), String::npos) << Content(ini).size();
        else
            EXPECT_FALSE(fs::exists(ini));
    }
}

TEST_F(Configure, TheCloseBoxKeepsTheEditsButSavesNothingAndLeavesTheSchedule) {
    Tick();
    const String hint = Hint();
    PostType(Options().edtMessage, L"Stretch!");
    PostClick(Options().chkUseButton);
    PostType(Options().spnDisplayMessageSeconds, L"15");
    PostType(Options().spnBreakEveryMinutes, L"5");
    PostMessageW(Dialog(), WM_CLOSE, 0, 0);
    RunConfigure();
    EXPECT_FALSE(Options().Visible());
    EXPECT_FALSE(fs::exists(ini));
    EXPECT_FALSE(StoredRunValue());
    clock.AdvanceMs(60'000);
    Tick();
    EXPECT_EQ(Hint(), hint); // the interval of 5 is not taken

    // The next break already shows what the fields hold.
    clock.Set(IncSecond(main->NextBreakAt(), 1));
    Tick();
    ASSERT_TRUE(overlay->Visible());
    EXPECT_EQ(overlay->pnlInfo->Caption(), L"Stretch!");
    EXPECT_TRUE(overlay->AutoClose);
    EXPECT_EQ(overlay->CountDownSecs, 15);

    // The next OK saves them.
    overlay->Hide();
    PostClick(Options().btnOK);
    RunConfigure();
    EXPECT_EQ(Content(ini), L"[Settings]\r\nspnBreakEveryMinutes=5\r\nchkRunAtStartup=0\r\n"
                            L"spnDisplayMessageSeconds=15\r\nchkBreakOnTheHour=1\r\n"
                            L"chkUseButton=0\r\nedtMessage=Stretch!\r\n");
}

TEST_F(Configure, OkWithNothingChangedRewritesTheFileAndTheRunValueAndReschedules) {
    Tick();
    ASSERT_EQ(main->NextBreakAt(), At(11, 0, 0, 123));
    SetRunValue(L"\"C:\\Old\\Tavrin.exe\"");
    clock.Set(At(10, 59, 30));
    PostClick(Options().btnOK);
    RunConfigure();
    EXPECT_EQ(Content(ini), L"[Settings]\r\nspnBreakEveryMinutes=60\r\nchkRunAtStartup=0\r\n"
                            L"spnDisplayMessageSeconds=60\r\nchkBreakOnTheHour=1\r\n"
                            L"chkUseButton=1\r\nedtMessage=Take a break!!!\r\n");
    EXPECT_FALSE(StoredRunValue()); // unchecked: removed
    Tick();
    // From now: 11:59:30 aligned to 11:00, and no break was due.
    EXPECT_EQ(main->NextBreakAt(), At(11, 0, 0));
    EXPECT_EQ(Hint(), HintFor(At(11, 0, 0)));
    EXPECT_FALSE(overlay->Visible());

    PostClick(Options().btnOK); // absent and unchecked: silent
    RunConfigure();
    EXPECT_FALSE(StoredRunValue());
}

TEST_F(Configure, RunAtStartupWritesTheQuotedPathOfThisProgram) {
    PostClick(Options().chkRunAtStartup);
    PostClick(Options().btnOK);
    RunConfigure();
    EXPECT_EQ(StoredRunValue(), L"\"" + ParamStr0() + L"\"");
    EXPECT_NE(Content(ini).find(L"chkRunAtStartup=1\r\n"), String::npos);
    // The check box comes from the file, never from the registry.
    TfrmMain second(nullptr);
    second.tmrMain->OnTimer = nullptr;
    EXPECT_TRUE(second.Options()->chkRunAtStartup->Checked());
}

// The refused save as the user meets it: through the tray menu, the dialog and the
// application's error box.
void ConfigureFixture::ExpectARefusedSave(const std::function<void()>& refuse) {
    Tick();
    refuse();
    clock.Set(At(10, 40, 0));
    // The box the application shows itself, read back and answered as a user does.
    Application->OnMessageBox = nullptr;
    struct Box {
        HWND window;
        String caption;
        std::vector<String> texts;
        HICON icon;
    };
    std::vector<Box> boxes;
    TTimer watcher(nullptr, 25, true);
    watcher.OnTimer = [&](TObject*) {
        for (HWND box : OurVisibleWindows(L"#32770")) {
            if (std::any_of(boxes.begin(), boxes.end(),
                            [&](const Box& b) { return b.window == box; }))
                continue;
            Box seen{box, TextOf(box), ChildTexts(box), nullptr};
            for (HWND child = GetWindow(box, GW_CHILD); child;
                 child = GetWindow(child, GW_HWNDNEXT))
                if (_wcsicmp(ClassOf(child).c_str(), L"Static") == 0 &&
                    (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
                    seen.icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
            boxes.push_back(seen);
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
    };
    Script script;
    script.steps = {[&] {
        if (!Options().Visible())
            return false;
        PostClick(Options().chkRunAtStartup);
        PostClick(Options().btnOK);
        return true;
    }};
    // "&Configure..." from the tray menu: the error goes from the menu's command to the
    // application's error box.
    ChooseFromTrayMenu(L'c');
    FailOnMessageBox();
    EXPECT_TRUE(script.Done());
    EXPECT_FALSE(Options().Visible());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, Application->Title());
    EXPECT_NE(
        std::find(boxes[0].texts.begin(), boxes[0].texts.end(), Texts::WriteRefused(ini.wstring())),
        boxes[0].texts.end());
    EXPECT_EQ(boxes[0].icon, LoadIconW(nullptr, IDI_ERROR)); // the system's shared one
    EXPECT_TRUE(OurVisibleWindows(L"#32770").empty());
    EXPECT_FALSE(StoredRunValue());
    Tick();
    EXPECT_EQ(main->NextBreakAt(), At(11, 0, 0, 123)); // not rescheduled
}

TEST_F(Configure, ARefusedSettingsWriteShowsTheErrorAndStopsTheCommand) {
    ExpectARefusedSave([&] { fs::create_directory(ini); }); // a folder where the file goes
}

TEST_F(Configure, ARefusedReplaceShowsTheSameErrorAndLeavesTheFileAsItWas) {
    const std::string kept = "[Settings]\r\nspnBreakEveryMinutes=45\r\n";
    // The new file written and flushed, and then the system refuses to put it in place.
    ExpectARefusedSave([&] {
        WriteBytes(ini, kept);
        TIniFile::SetSaveSteps({.Replace = [](const wchar_t*, const wchar_t*) {
            SetLastError(ERROR_WRITE_FAULT);
            return FALSE;
        }});
    });
    EXPECT_EQ(Bytes(ini), kept);
    EXPECT_EQ(TIniFile::TempFiles(ini.wstring()), std::vector<String>{});
}

TEST_F(Configure, ARefusedRunValueShowsItsMessageOnceAndTheCommandGoesOn) {
    MessageBoxRecorder boxes;
    Tick();
    TRegistry::SetValueWriter([](HKEY, const wchar_t*, DWORD, const BYTE*, DWORD) {
        return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    });
    clock.Set(At(10, 40, 0));
    PostClick(Options().chkBreakOnTheHour);
    PostClick(Options().chkRunAtStartup);
    PostClick(Options().btnOK);
    RunConfigure();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, Texts::AutoStartRefused);
    EXPECT_FALSE(StoredRunValue());
    EXPECT_TRUE(fs::exists(ini));
    Tick();
    EXPECT_EQ(main->NextBreakAt(), At(11, 40, 0)); // rescheduled from now, unaligned
}

// A scanner, the search indexer or a sync client holds the file just written, letting others
// read and write it but not delete it, and keeps it past the save's retries: the values go in
// one by one, no error is shown, and the rest of the command runs.
TEST_F(Configure, AFileAnotherProgramHoldsIsSavedInPlaceAndTheCommandGoesOn) {
    MessageBoxRecorder boxes;
    Tick();
    WriteBytes(ini, "[Settings]\r\nkept=by hand\r\n");
    const UniqueKernelHandle held(CreateFileW(ini.c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
    clock.Set(At(10, 40, 0));
    PostClick(Options().chkBreakOnTheHour);
    PostClick(Options().chkRunAtStartup);
    PostClick(Options().btnOK);
    RunConfigure();
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_TRUE(StoredRunValue());
    const String saved = Content(ini);
    EXPECT_NE(saved.find(L"chkBreakOnTheHour=0\r\n"), String::npos) << saved;
    EXPECT_NE(saved.find(L"kept=by hand\r\n"), String::npos) << saved;
    EXPECT_EQ(TIniFile::TempFiles(ini.wstring()), std::vector<String>{});
    Tick();
    EXPECT_EQ(main->NextBreakAt(), At(11, 40, 0)); // rescheduled from now, unaligned
}

TEST_F(Configure, TheTimersRunWhileTheDialogIsOpenAndABreakUsesItsCurrentValues) {
    Tick();
    clock.Set(At(11, 0, 5));
    // The real timer: when it has shown the break, the user presses OK.
    main->tmrMain->OnTimer = [this](TObject* sender) {
        main->tmrMainTimer(sender);
        if (overlay->Visible())
            PostClick(Options().btnOK);
    };
    PostType(Options().edtMessage, L"Mid-dialog");
    RunConfigure();
    EXPECT_TRUE(overlay->Visible());
    EXPECT_EQ(overlay->pnlInfo->Caption(), L"Mid-dialog");
    EXPECT_NE(Content(ini).find(L"edtMessage=Mid-dialog\r\n"), String::npos);
}

TEST_F(Configure, ConfigureWhileTheDialogIsOpenBringsThatDialogToTheFront) {
    TForm other(nullptr, {.Caption = L"Another window", .ClientWidth = 300, .ClientHeight = 200});
    int open = 0;
    bool active = false, focused = false;
    Script script;
    script.steps = {
        [&] { // the dialog is up, then goes behind another window
            if (!Options().Visible())
                return false;
            other.Show();
            other.SetForeground();
            return GetActiveWindow() == other.Handle();
        },
        [&] {
            ChooseFromTrayMenu(L'c'); // "&Configure..." again
            open = VisibleForms<TfrmOptions>();
            active = GetActiveWindow() == Dialog();
            focused = IsChild(Dialog(), GetFocus()) != FALSE;
            PostMessageW(Dialog(), WM_CLOSE, 0, 0);
            return true;
        },
    };
    RunConfigure(); // no message box: any would fail the test
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(open, 1);
    EXPECT_TRUE(active);
    EXPECT_TRUE(focused);
    EXPECT_FALSE(Options().Visible());
}

using InputConfigure = ConfigureFixture;

TEST_F(InputConfigure, TheKeyboardAloneTabsToEachFieldChangesItAndEnterSaves) {
    TfrmOptions& f = Options();
    auto focusOn = [](TControl* control) { return GetFocus() == control->Handle(); };
    // Each step waits for what the last keys did, then presses the next ones.
    Script script;
    script.steps = {
        [&] {
            if (!f.Visible() || !focusOn(f.spnBreakEveryMinutes))
                return false;
            SendKey(VK_END);
            for (int i = 0; i < 3; ++i)
                SendKey(VK_BACK);
            TypeText(L"45");
            return true;
        },
        [&] { return f.spnBreakEveryMinutes->Text() == L"45" && (SendKey(VK_TAB), true); },
        [&] { return focusOn(f.chkRunAtStartup) && (SendKey(VK_SPACE), true); },
        [&] { return f.chkRunAtStartup->Checked() && (SendKey(VK_TAB), true); },
        [&] { return focusOn(f.btnOK) && (SendKey(VK_TAB), true); },
        // The seconds field is no tab stop while the button is awaited.
        [&] { return focusOn(f.chkBreakOnTheHour) && (SendKey(VK_SPACE), true); },
        [&] { return !f.chkBreakOnTheHour->Checked() && (SendKey(VK_TAB), true); },
        [&] { return focusOn(f.chkUseButton) && (SendKey(VK_SPACE), true); },
        [&] { return !f.chkUseButton->Checked() && (SendKey(VK_TAB), true); },
        // Tab selects a text field's whole text, so typing replaces it.
        [&] { return focusOn(f.edtMessage) && (TypeText(L"Stretch"), true); },
        [&] { return f.edtMessage->Text() == L"Stretch" && (SendKey(VK_TAB, true), true); },
        [&] { return focusOn(f.chkUseButton) && (SendKey(VK_TAB, true), true); },
        [&] { return focusOn(f.chkBreakOnTheHour) && (SendKey(VK_TAB, true), true); },
        [&] { return focusOn(f.spnDisplayMessageSeconds) && (TypeText(L"15"), true); },
        [&] { return f.spnDisplayMessageSeconds->Text() == L"15" && (SendKey(VK_RETURN), true); },
    };
    ChooseFromTrayMenu(L'c');
    EXPECT_EQ(script.next, script.steps.size()) << "stuck before step " << script.next;
    EXPECT_FALSE(f.Visible());
    EXPECT_EQ(Content(ini), L"[Settings]\r\nspnBreakEveryMinutes=45\r\nchkRunAtStartup=1\r\n"
                            L"spnDisplayMessageSeconds=15\r\nchkBreakOnTheHour=0\r\n"
                            L"chkUseButton=0\r\nedtMessage=Stretch\r\n");
    EXPECT_EQ(StoredRunValue(), L"\"" + ParamStr0() + L"\"");

    // Esc leaves it as it was: nothing more is saved.
    Script escape;
    escape.steps = {
        [&] { return focusOn(f.spnBreakEveryMinutes) && (TypeText(L"9"), true); },
        [&] { return f.spnBreakEveryMinutes->Text() != L"45" && (SendKey(VK_ESCAPE), true); },
    };
    ChooseFromTrayMenu(L'c');
    EXPECT_TRUE(escape.Done());
    EXPECT_FALSE(f.Visible());
    EXPECT_NE(Content(ini).find(L"spnBreakEveryMinutes=45\r\n"), String::npos);
}

// The system tells only top-level windows of new colours; the arrows of the spin fields are
// common controls, which hear of it from their dialog. Sent to the dialog as the system sends
// it, and as Wine's SetSysColors broadcasts it (with the colour it has, so nothing changes).
TEST_F(Configure, AColourChangeReachesTheArrowsOfBothSpinFields) {
    const struct Case {
        const char* how;
        std::function<void(HWND)> tell;
    } cases[] = {
        {"sent to the dialog", [](HWND dialog) { SendMessageW(dialog, WM_SYSCOLORCHANGE, 0, 0); }},
        {"from SetSysColors",
         [](HWND) {
             const INT element = COLOR_BTNFACE;
             const COLORREF same = GetSysColor(COLOR_BTNFACE);
             SetSysColors(1, &element, &same);
         }},
    };
    TfrmOptions& f = Options();
    for (const Case& c : cases) {
        int heard[2] = {0, 0};
        Script script;
        script.steps = {[&] {
            if (!f.Visible())
                return false;
            const HWND arrows[] = {f.spnBreakEveryMinutes->UpDownHandle(),
                                   f.spnDisplayMessageSeconds->UpDownHandle()};
            for (int i = 0; i < 2; ++i)
                SetWindowSubclass(arrows[i], CountColourChanges, 1,
                                  reinterpret_cast<DWORD_PTR>(&heard[i]));
            c.tell(Dialog());
            for (HWND a : arrows)
                RemoveWindowSubclass(a, CountColourChanges, 1);
            PostMessageW(Dialog(), WM_CLOSE, 0, 0);
            return true;
        }};
        RunConfigure();
        EXPECT_TRUE(script.Done()) << c.how;
        EXPECT_EQ(heard[0], 1) << c.how;
        EXPECT_EQ(heard[1], 1) << c.how;
    }
}
