#include "ForegroundStandIn.h"
#include "LabelInk.h"
#include "OtherProgram.h"
#include "ShellStandIn.h"
#include "TavrinFixture.h"

#include <atomic>
#include <thread>

namespace {

// The icon out of Wine's notification area, in a stand-in that speaks version 4, and back.
struct TrayInShellStandIn {
    TTrayIcon& icon;
    TShellStandIn shell;
    explicit TrayInShellStandIn(TTrayIcon& tray) : icon(tray) {
        icon.SetVisible(false);
        icon.ShellNotifyIcon = shell.Seam();
        icon.SetVisible(true);
    }
    ~TrayInShellStandIn() {
        icon.SetVisible(false);
        icon.ShellNotifyIcon = Shell_NotifyIconW;
        icon.SetVisible(true);
    }
};

// What the shell posts to the icon's window when the user chooses the icon, in version 4's
// shape: the event in the low word, the icon's id in the high word, the icon's place in wParam.
void ChooseTrayIcon(const TTrayIcon& icon, std::initializer_list<UINT> events) {
    const WPARAM anchor = MAKEWPARAM(Screen->Width() - 20, Screen->Height() - 20);
    for (UINT event : events)
        PostMessageW(icon.Handle(), TTrayIcon::CallbackMessage, anchor,
                     MAKELPARAM(event, TTrayIcon::ID));
}

} // namespace

using Overlay = TavrinFixture;

TEST_F(Overlay, CoversThePrimaryScreenAndKeepsThePanelMargins) {
    EXPECT_EQ(overlay->ClientWidth(), 756);
    main->ShowBreakScreen();
    EXPECT_EQ(std::make_tuple(overlay->Left(), overlay->Top(), overlay->Width(), overlay->Height()),
              std::make_tuple(0, 0, Screen->Width(), Screen->Height()));
    TPanel* panel = overlay->pnlInfo;
    EXPECT_EQ(std::make_tuple(panel->Left(), panel->Top(),
                              Screen->Width() - panel->Left() - panel->Width(),
                              Screen->Height() - panel->Top() - panel->Height()),
              std::make_tuple(72, 98, 109, 97));
    EXPECT_EQ(overlay->lblClose->Width(), panel->ClientWidth());
    EXPECT_EQ(overlay->lblClose->Top() + overlay->lblClose->Height(), panel->ClientHeight());
    EXPECT_EQ(overlay->btnImBack->Left(), 8);
    EXPECT_EQ(panel->ClientHeight() - overlay->btnImBack->Top() - overlay->btnImBack->Height(),
              255 - 220 - 26);
    EXPECT_EQ(panel->Caption(), Texts::DefaultMessage);
    BYTE alpha = 0;
    GetLayeredWindowAttributes(overlay->Handle(), nullptr, &alpha, nullptr);
    EXPECT_EQ(alpha, 225);
    EXPECT_FALSE(GetWindowLongW(overlay->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST_F(Overlay, CountsDownAndClosesByItselfWhenNotWaitingForTheButton) {
    Options().chkUseButton->SetChecked(false);
    Options().spnDisplayMessageSeconds->SetValue(3);
    main->ShowBreakScreen();
    EXPECT_TRUE(overlay->AutoClose);
    EXPECT_TRUE(overlay->lblClose->Visible());
    EXPECT_EQ(overlay->lblClose->Caption(), Texts::Countdown(3)); // the full count at once
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(overlay->Visible()) << i;
        OverlayTick();
        EXPECT_EQ(overlay->lblClose->Caption(), Texts::Countdown(2 - i));
    }
    EXPECT_FALSE(overlay->Visible());
    OverlayTick(); // counting on while hidden changes nothing visible
    EXPECT_EQ(overlay->CountDownSecs, -1);
    EXPECT_FALSE(overlay->Visible());
}

// The count sits at the right end of the panel's bottom edge, as the label draws it.
TEST_F(Overlay, TheCountdownIsDrawnAtTheRightEdge) {
    Options().chkUseButton->SetChecked(false);
    main->ShowBreakScreen();
    TLabel* count = overlay->lblClose;
    ASSERT_TRUE(count->Visible());
    EXPECT_EQ(GetWindowLongW(count->Handle(), GWL_STYLE) & SS_TYPEMASK, SS_RIGHT);
    const auto [drawn, whole] = InkEnds(count);
    ASSERT_GT(whole, 0);
    EXPECT_LT(whole, count->ClientWidth() / 2); // the caption is short: its place shows
    EXPECT_GE(drawn, count->ClientWidth() - 4);
}

TEST_F(Overlay, WaitsForTheUserWhenUsingTheButton) {
    main->ShowBreakScreen();
    EXPECT_FALSE(overlay->AutoClose);
    EXPECT_FALSE(overlay->lblClose->Visible());
    for (int i = 0; i < 100; ++i)
        OverlayTick();
    EXPECT_TRUE(overlay->Visible());
    EXPECT_EQ(overlay->CountDownSecs, 60);
    SendMessageW(overlay->btnImBack->Handle(), BM_CLICK, 0, 0);
    EXPECT_FALSE(overlay->Visible());
}

TEST_F(Overlay, AMarginClickClosesAndAPanelClickDoesNot) {
    main->ShowBreakScreen();
    HWND panel = overlay->pnlInfo->Handle();
    SendMessageW(panel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 50));
    SendMessageW(panel, WM_LBUTTONUP, 0, MAKELPARAM(200, 50));
    EXPECT_TRUE(overlay->Visible());
    SendMessageW(overlay->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    SendMessageW(overlay->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    EXPECT_FALSE(overlay->Visible());
}

TEST_F(Overlay, ShowingAgainWhileVisibleResetsCountMessageAndMode) {
    Options().chkUseButton->SetChecked(false);
    Options().spnDisplayMessageSeconds->SetValue(3);
    main->ShowBreakScreen();
    OverlayTick();
    Options().chkUseButton->SetChecked(true);
    Options().spnDisplayMessageSeconds->SetValue(10);
    Options().edtMessage->SetText(L"Stretch your legs");
    main->ShowBreakScreen();
    EXPECT_TRUE(overlay->Visible());
    EXPECT_FALSE(overlay->AutoClose);
    EXPECT_EQ(overlay->CountDownSecs, 10);
    EXPECT_EQ(overlay->pnlInfo->Caption(), L"Stretch your legs");
    EXPECT_TRUE(overlay->lblClose->Visible()); // FormShow did not run again
}

// The count runs on below zero while the overlay is hidden; the next self-closing break still
// opens with its own full count, whatever came between.
TEST_F(Overlay, AfterAnAutoCloseTheNextSelfClosingBreakShowsItsFullCountFirst) {
    Options().chkUseButton->SetChecked(false);
    Options().spnDisplayMessageSeconds->SetValue(1);
    main->ShowBreakScreen();
    OverlayTick();
    ASSERT_FALSE(overlay->Visible());
    OverlayTick();
    ASSERT_EQ(overlay->CountDownSecs, -1);
    ASSERT_EQ(overlay->lblClose->Caption(), Texts::Countdown(-1));
    const struct Row {
        int seconds;
        bool waitBefore; // a break that waited for the button came in between
    } rows[] = {{1, false}, {2, true}, {720, false}};
    for (const Row& row : rows) {
        if (row.waitBefore) {
            Options().chkUseButton->SetChecked(true);
            main->ShowBreakScreen();
            overlay->Close();
            Options().chkUseButton->SetChecked(false);
        }
        Options().spnDisplayMessageSeconds->SetValue(row.seconds);
        main->ShowBreakScreen();
        EXPECT_TRUE(overlay->lblClose->Visible()) << row.seconds;
        EXPECT_EQ(overlay->lblClose->Caption(), Texts::Countdown(row.seconds)) << row.seconds;
        OverlayTick();
        EXPECT_EQ(overlay->lblClose->Caption(), Texts::Countdown(row.seconds - 1)) << row.seconds;
        EXPECT_EQ(overlay->Visible(), row.seconds > 1) << row.seconds;
        overlay->Close();
        for (int i = 0; i < 3; ++i)
            OverlayTick(); // below zero again while hidden
    }
}

// The shell's selection of the icon (a click, or Enter or Space on it) with no break up: nothing
// shows, and Tavrin asks for no foreground.
TEST_F(Overlay, ChoosingTheTrayIconWithNoBreakUpDoesNothing) {
    TrayInShellStandIn tray(*main->trayIcon);
    ASSERT_EQ(main->trayIcon->Version(), static_cast<UINT>(NOTIFYICON_VERSION_4));
    TForegroundStandIn foreground;
    foreground.UserChoosesIconOf(GetCurrentThreadId());
    ChooseTrayIcon(*main->trayIcon, {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT, NIN_KEYSELECT});
    Pump();
    EXPECT_FALSE(overlay->Visible());
    EXPECT_TRUE(foreground.Granted.empty());
    EXPECT_TRUE(foreground.Refused.empty());
}

// The user chooses the icon while a break is up behind the program they work in. A shell that
// refused version 4 reports the click as the left button's release alone, version 4 as the
// selection after the buttons; either way the shell lets Tavrin take the foreground, and the
// overlay comes forward with the keyboard.
TEST_F(Overlay, ChoosingTheTrayIconInEitherProtocolBringsTheBreakForward) {
    const struct Row {
        const char* what;
        UINT version; // the newest the shell takes
        std::vector<UINT> events;
    } rows[] = {
        {"version 4", NOTIFYICON_VERSION_4, {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT}},
        {"the oldest protocol", 0, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TShellStandIn shell;
        shell.NewestVersion = row.version;
        const TIconInStandIn inTheStandIn(*main->trayIcon, shell);
        const HWND tray = main->trayIcon->Handle();
        ASSERT_TRUE(shell.Find(tray));
        ASSERT_EQ(shell.Find(tray)->version, row.version);
        TForegroundStandIn foreground;
        const OtherProgram other;
        foreground.UserClicks(other.Window());
        ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == other.Window(); }));
        main->ShowBreakScreen();
        ASSERT_EQ(GetForegroundWindow(), other.Window());
        foreground.UserChoosesIconOf(GetCurrentThreadId());
        for (UINT event : row.events)
            shell.Send(tray, event, {Screen->Width() - 20, Screen->Height() - 20});
        EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == overlay->Handle(); }));
        EXPECT_EQ(foreground.Granted, std::vector<HWND>{overlay->Handle()});
        EXPECT_EQ(GetFocus(), overlay->Handle()); // no control
        overlay->Close();
    }
}

TEST_F(Overlay, NoKeyEndsTheBreakUntilTabReachesTheButton) {
    main->ShowBreakScreen();
    // It has the keyboard, so typing does not go on into the program underneath, but no
    // control has the focus.
    ASSERT_EQ(GetFocus(), overlay->Handle());
    for (WPARAM key : {WPARAM{VK_ESCAPE}, WPARAM{VK_SPACE}, WPARAM{VK_RETURN}, WPARAM{'A'}}) {
        PressKey(GetFocus(), key);
        PostMessageW(GetFocus(), WM_CHAR, key == 'A' ? L'a' : key, 0);
        Pump();
        EXPECT_TRUE(overlay->Visible()) << key;
    }
    PressKey(GetFocus(), VK_TAB);
    Pump();
    ASSERT_EQ(GetFocus(), overlay->btnImBack->Handle());
    PressKey(GetFocus(), VK_RETURN);
    Pump();
    EXPECT_FALSE(overlay->Visible());
    // The next break starts again with no control focused.
    main->ShowBreakScreen();
    EXPECT_EQ(GetFocus(), overlay->Handle());
}

using LiveOverlay = LiveTavrinFixture;

namespace {
// The overlay's show and step events, given back when a test that watches them ends.
struct OverlayEventsBack {
    TfrmBackground* overlay;
    TNotifyEvent show, tick;
    ~OverlayEventsBack() {
        overlay->OnShow = show;
        overlay->tmrBackground->OnTimer = tick;
    }
};
} // namespace

// Self-closing breaks in a row, through both real timers. Each opens with its own full count,
// never what the last one's count came to while the overlay was hidden, and stays up for that
// many steps of its timer, the first a whole second after the show. Steps are counted; only the
// lower bound is a time, since the timer restarts at the show.
TEST_F(LiveOverlay, SelfClosingBreaksInARowEachShowTheirFullCountAndStayUpTheirWholeTime) {
    using namespace std::chrono;
    for (const int seconds : {3, 1, 2}) {
        Options().chkUseButton->SetChecked(false);
        Options().spnDisplayMessageSeconds->SetValue(seconds);
        ASSERT_TRUE(FirstTickDone());
        std::vector<String> seen; // the label at the show and after each step while it is up
        int steps = 0, hiddenSteps = 0;
        steady_clock::time_point shown{};
        const auto show = overlay->OnShow;
        overlay->OnShow = [&](TObject* sender) {
            shown = steady_clock::now();
            show(sender);
            seen.push_back(overlay->lblClose->Caption());
        };
        const auto tick = overlay->tmrBackground->OnTimer;
        overlay->tmrBackground->OnTimer = [&](TObject* sender) {
            const bool up = overlay->Visible();
            tick(sender);
            if (!up) {
                ++hiddenSteps;
                return;
            }
            ++steps;
            seen.push_back(overlay->lblClose->Caption());
        };
        const OverlayEventsBack restore{overlay, show, tick};
        clock.Set(IncSecond(main->NextBreakAt(), 1)); // due at the next tick of the main timer
        ASSERT_TRUE(PumpUntil([&] { return overlay->Visible(); }));
        ASSERT_TRUE(PumpUntil([&] { return !overlay->Visible(); }, seconds * 20s));
        const auto up = duration_cast<milliseconds>(steady_clock::now() - shown);
        std::vector<String> expected;
        for (int count = seconds; count >= 0; --count)
            expected.push_back(Texts::Countdown(count));
        EXPECT_EQ(seen, expected) << seconds;
        EXPECT_EQ(steps, seconds);
        EXPECT_GE(up, milliseconds(seconds * 1000)) << seconds;
        // The hidden overlay counts on below zero before the next break comes.
        ASSERT_TRUE(PumpUntil([&] { return hiddenSteps >= 2; }));
        EXPECT_LT(overlay->CountDownSecs, 0);
    }
}

// The countdown steps once a second, as the main timer ticks: counted against each other through
// the real loop, so a loaded machine slows both alike and no time is measured.
TEST_F(LiveOverlay, TheCountdownStepsAsOftenAsTheMainTimerTicks) {
    constexpr int seconds = 4;
    EXPECT_EQ(overlay->tmrBackground->Interval(), 1000u);
    Options().chkUseButton->SetChecked(false);
    Options().spnDisplayMessageSeconds->SetValue(seconds);
    ASSERT_TRUE(FirstTickDone());
    int steps = 0, ticksAtShow = 0;
    const auto show = overlay->OnShow;
    overlay->OnShow = [&](TObject* sender) {
        ticksAtShow = ticks + 1; // the tick that shows it is counted when it returns
        show(sender);
    };
    const auto tick = overlay->tmrBackground->OnTimer;
    overlay->tmrBackground->OnTimer = [&](TObject* sender) {
        steps += overlay->Visible();
        tick(sender);
    };
    const OverlayEventsBack restore{overlay, show, tick};
    clock.Set(IncSecond(main->NextBreakAt(), 1)); // due at the next tick of the main timer
    ASSERT_TRUE(PumpUntil([&] { return overlay->Visible(); }));
    ASSERT_TRUE(PumpUntil([&] { return !overlay->Visible(); }, std::chrono::seconds(60)));
    EXPECT_EQ(steps, seconds);
    EXPECT_LE(std::abs((ticks - ticksAtShow) - steps), 1)
        << ticks - ticksAtShow << " main ticks while the overlay was up";
}

namespace {
// A system timer of the test's own, one second, apart from the program's timers, which share
// theirs: its ticks reach the real loop as every timer's do, and are counted.
class OwnSecondTimer {
public:
    OwnSecondTimer() : FId(SetTimer(nullptr, 0, 1000, Proc)) { Current = this; }
    ~OwnSecondTimer() {
        KillTimer(nullptr, FId);
        Current = nullptr;
    }
    OwnSecondTimer(const OwnSecondTimer&) = delete;
    OwnSecondTimer& operator=(const OwnSecondTimer&) = delete;
    bool Started() const { return FId != 0; }
    int Ticks = 0;

private:
    static void CALLBACK Proc(HWND, UINT, UINT_PTR, DWORD) {
        if (Current)
            ++Current->Ticks;
    }
    static inline OwnSecondTimer* Current = nullptr;
    UINT_PTR FId;
};
} // namespace

// The countdown's pace against a clock that is not the program's: a one-second timer the test
// sets itself. While the overlay is up, the countdown takes as many steps as that timer ticks,
// give or take the one the two timers' phases may split; no time is measured.
TEST_F(LiveOverlay, TheCountdownStepsOnceForEachTickOfAOneSecondTimerOfTheTestsOwn) {
    constexpr int seconds = 8;
    Options().chkUseButton->SetChecked(false);
    Options().spnDisplayMessageSeconds->SetValue(seconds);
    ASSERT_TRUE(FirstTickDone());
    const OwnSecondTimer own;
    ASSERT_TRUE(own.Started());
    int steps = 0, ownAtShow = 0;
    const auto show = overlay->OnShow;
    overlay->OnShow = [&](TObject* sender) {
        ownAtShow = own.Ticks;
        show(sender);
    };
    const auto tick = overlay->tmrBackground->OnTimer;
    overlay->tmrBackground->OnTimer = [&](TObject* sender) {
        steps += overlay->Visible();
        tick(sender);
    };
    const OverlayEventsBack restore{overlay, show, tick};
    clock.Set(IncSecond(main->NextBreakAt(), 1)); // due at the next tick of the main timer
    ASSERT_TRUE(PumpUntil([&] { return overlay->Visible(); }));
    ASSERT_TRUE(PumpUntil([&] { return !overlay->Visible(); }, std::chrono::seconds(60)));
    const int ownTicks = own.Ticks - ownAtShow;
    EXPECT_EQ(steps, seconds);
    EXPECT_LE(std::abs(ownTicks - steps), 1) << ownTicks << " ticks of the test's own timer";
}

// The two timers are independent: a tick of the main timer that fails (its clock cannot be read)
// is abandoned alone. The countdown, which joined the timers' dispatch after it, still takes its
// step in that dispatch, and the error reaches the error box after it.
TEST_F(LiveOverlay, AMainTickThatFailsLeavesTheCountdownsStepOfThatDispatch) {
    Options().chkUseButton->SetChecked(false);
    Options().spnDisplayMessageSeconds->SetValue(30);
    ASSERT_TRUE(FirstTickDone());
    main->ShowBreakScreen();
    std::vector<String> log;
    MessageBoxRecorder boxes;
    Application->OnMessageBox = [&](const String& text, const String&, UINT) {
        log.push_back(L"box: " + text);
        return IDOK;
    };
    bool failNext = false;
    SetClock([&] {
        if (failNext) {
            failNext = false;
            throw Exception(L"The clock cannot be read");
        }
        return clock.Get();
    });
    struct ClockBack {
        FakeClock& clock;
        ~ClockBack() {
            SetClock([fake = &clock] { return fake->Get(); });
        }
    } clockBack{clock};
    const auto mainTick = main->tmrMain->OnTimer;
    main->tmrMain->OnTimer = [&](TObject* sender) {
        log.push_back(L"main");
        mainTick(sender);
    };
    struct MainTickBack {
        TTimer* timer;
        TNotifyEvent tick;
        ~MainTickBack() { timer->OnTimer = tick; }
    } mainBack{main->tmrMain, mainTick};
    const auto tick = overlay->tmrBackground->OnTimer;
    overlay->tmrBackground->OnTimer = [&](TObject* sender) {
        tick(sender);
        log.push_back(L"countdown " + IntToStr(overlay->CountDownSecs));
    };
    const OverlayEventsBack restore{overlay, overlay->OnShow, tick};
    // Between two dispatches, with the countdown running.
    ASSERT_TRUE(PumpUntil([&] { return log.size() >= 2; }));
    log.clear();
    const int count = overlay->CountDownSecs;
    failNext = true;
    ASSERT_TRUE(PumpUntil([&] { return log.size() >= 5; }));
    const std::vector<String> expected = {
        L"main", L"countdown " + IntToStr(count - 1), L"box: The clock cannot be read",
        L"main", L"countdown " + IntToStr(count - 2),
    };
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(overlay->Visible());
}

TEST_F(LiveOverlay, ABreakThatFallsDueUnderAnErrorBoxCanBeDismissedAndTheBoxStaysUsable) {
    for (const bool waitForButton : {false, true}) {
        Options().chkUseButton->SetChecked(waitForButton);
        ASSERT_TRUE(FirstTickDone());
        Application->OnMessageBox = nullptr; // the real box
        struct Restore {
            ~Restore() { FailOnMessageBox(); }
        } restore;
        HWND box = nullptr;
        bool overlayEnabled = false, boxUsableAfter = false;
        Script script;
        script.steps = {
            [&] { // the error box is up: now the break falls due
                const auto boxes = OurVisibleWindows(L"#32770");
                if (boxes.empty())
                    return false;
                box = boxes.front();
                clock.Set(IncSecond(main->NextBreakAt(), 1));
                return true;
            },
            [&] {
                if (!overlay->Visible())
                    return false;
                overlayEnabled = overlay->Enabled();
                // The press and release a click gives the button. Not through the pointer:
                // the other suites' windows share this desktop.
                PostMessageW(overlay->btnImBack->Handle(), WM_LBUTTONDOWN, MK_LBUTTON,
                             MAKELPARAM(5, 5));
                PostMessageW(overlay->btnImBack->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
                return true;
            },
            [&] {
                if (overlay->Visible())
                    return false;
                boxUsableAfter = IsWindowVisible(box) && IsWindowEnabled(box);
                SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
                return true;
            },
        };
        // An error raised in a timer event, as a refused save raises one, shows the box.
        TTimer failing(nullptr, 10, true);
        failing.OnTimer = [&](TObject*) {
            failing.SetEnabled(false);
            throw Exception(L"Unable to write to C:\\Tavrin\\Tavrin.ini");
        };
        ASSERT_TRUE(
            PumpUntil([&] { return script.Done() && !IsWindow(box); }, std::chrono::seconds(30)))
            << "stuck at step " << script.next << (waitForButton ? " waiting" : " self-closing");
        EXPECT_TRUE(overlayEnabled);
        EXPECT_TRUE(boxUsableAfter);
    }
}

namespace {
HWND MainWindowOf(DWORD pid) {
    for (HWND hwnd : TopLevelWindows(pid, true))
        if (!GetWindow(hwnd, GW_OWNER))
            return hwnd;
    return nullptr;
}
} // namespace

TEST_F(LiveOverlay, ABreakComesUpOverTheActiveWindowOfAnotherProgram) {
    ASSERT_TRUE(FirstTickDone());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    wchar_t command[] = L"notepad.exe";
    ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &started));
    UniqueKernelHandle process(started.hProcess), thread(started.hThread);
    struct Stop { // our own child, by its handle
        HANDLE process;
        ~Stop() {
            TerminateProcess(process, 0);
            WaitForSingleObject(process, 10'000);
        }
    } stop{process.get()};
    WaitForInputIdle(process.get(), 30'000);
    HWND other = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (other = MainWindowOf(started.dwProcessId)) != nullptr; },
                          std::chrono::seconds(30)));
    // It covers the screen and has the user's attention when the break falls due. Windows
    // keeps a background program's windows from the top of the z-order as from the foreground.
    TForegroundStandIn foreground;
    foreground.HoldToTheZOrderRule(overlay->Handle());
    SetWindowPos(other, HWND_TOP, 0, 0, Screen->Width(), Screen->Height(), SWP_SHOWWINDOW);
    foreground.UserClicks(other);
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == other; }));
    clock.Set(IncSecond(main->NextBreakAt(), 1));
    ASSERT_TRUE(PumpUntil([&] { return overlay->Visible(); }));
    EXPECT_FALSE(foreground.KeptInPlace.empty()); // the show and the move to the top
    EXPECT_EQ(GetAncestor(WindowFromPoint(CenterOf(overlay->pnlInfo->Handle())), GA_ROOT),
              overlay->Handle());
    EXPECT_FALSE(GetWindowLongW(overlay->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    // Above the other program's window, and no window that is not topmost above it.
    bool aboveOther = false;
    for (HWND below = GetWindow(overlay->Handle(), GW_HWNDNEXT); below;
         below = GetWindow(below, GW_HWNDNEXT))
        aboveOther = aboveOther || below == other;
    EXPECT_TRUE(aboveOther);
    for (HWND above = GetWindow(overlay->Handle(), GW_HWNDPREV); above;
         above = GetWindow(above, GW_HWNDPREV))
        EXPECT_TRUE(!IsWindowVisible(above) || (GetWindowLongW(above, GWL_EXSTYLE) & WS_EX_TOPMOST))
            << ClassOf(above).c_str() << " \"" << TextOf(above).c_str() << "\" is above it";
    // Windows keeps the foreground with the program the user works in.
    EXPECT_EQ(foreground.Refused, std::vector<HWND>{overlay->Handle()});
    EXPECT_EQ(GetForegroundWindow(), other);
}

// ---- with real input: these run alone, since the pointer and the keyboard are the desktop's ----

namespace {
// The settings file beside the test program, gone before and after.
struct NoSettingsFile {
    String path = TfrmMain::SettingsFileName();
    NoSettingsFile() { DeleteFileW(path.c_str()); }
    ~NoSettingsFile() { DeleteFileW(path.c_str()); }
    bool Holds(const String& line) const {
        std::vector<wchar_t> text(4096, L'\0');
        GetPrivateProfileSectionW(L"Settings", text.data(), static_cast<DWORD>(text.size()),
                                  path.c_str());
        for (const wchar_t* p = text.data(); *p; p += wcslen(p) + 1)
            if (line == p)
                return true;
        return false;
    }
};
} // namespace

using InputOverlay = LiveTavrinFixture;

// Clicks as a hand makes them, hit-tested by the system: the countdown label lets them through
// to the panel, which keeps the break; "I'm back" ends it.
TEST_F(InputOverlay, RealClicksEndTheBreakOnIAmBackOnly) {
    ASSERT_TRUE(FirstTickDone());
    Options().chkUseButton->SetChecked(false); // the countdown label shows
    Options().spnDisplayMessageSeconds->SetValue(720);
    const auto inClient = [](HWND window, int x, int y) {
        POINT p{x, y};
        ClientToScreen(window, &p);
        return p;
    };
    const struct Row {
        const char* where;
        std::function<POINT()> at;
        bool closes;
    } rows[] = {
        {"the panel",
         [&] {
             return inClient(overlay->pnlInfo->Handle(), overlay->pnlInfo->ClientWidth() / 2, 20);
         },
         false},
        {"the countdown label", [&] { return CenterOf(overlay->lblClose->Handle()); }, false},
        {"I'm back", [&] { return CenterOf(overlay->btnImBack->Handle()); }, true},
    };
    for (const Row& row : rows) {
        if (!overlay->Visible())
            main->ShowBreakScreen();
        ASSERT_TRUE(overlay->Visible()) << row.where;
        const POINT at = row.at();
        const HWND target = WindowFromPoint(at);
        ASSERT_EQ(GetAncestor(target, GA_ROOT), overlay->Handle()) << row.where;
        const QueueWatch watch;
        ASSERT_TRUE(watch.Hooked());
        RealClick(at);
        if (row.closes) {
            EXPECT_TRUE(PumpUntil([&] { return !overlay->Visible(); })) << row.where;
        } else {
            // The click is over once its release has reached the window under the pointer.
            EXPECT_TRUE(PumpUntil([&] { return watch.Taken(WM_LBUTTONUP, target) > 0; }))
                << row.where;
            EXPECT_TRUE(overlay->Visible()) << row.where;
        }
    }
}

TEST_F(InputOverlay, ARealClickOnTheMarginEndsTheBreak) {
    ASSERT_TRUE(FirstTickDone());
    main->ShowBreakScreen();
    ASSERT_TRUE(overlay->Visible());
    POINT at{10, 10};
    ClientToScreen(overlay->Handle(), &at);
    ASSERT_EQ(GetAncestor(WindowFromPoint(at), GA_ROOT), overlay->Handle());
    RealClick(at);
    EXPECT_TRUE(PumpUntil([&] { return !overlay->Visible(); }));
}

TEST_F(InputOverlay, AnOptionsDialogOpenedOverTheBreakLeavesIAmBackWorking) {
    NoSettingsFile settings;
    ASSERT_TRUE(FirstTickDone());
    ChooseFromTrayMenu(L'b'); // "Take a &Break"
    ASSERT_TRUE(overlay->Visible());
    bool enabled = false, dialogUsable = false;
    Script script;
    script.steps = {
        [&] {
            if (!Options().Visible())
                return false;
            enabled = overlay->Enabled();
            RealClick(CenterOf(overlay->btnImBack->Handle()));
            return true;
        },
        [&] {
            if (overlay->Visible())
                return false;
            dialogUsable = Options().Visible() && Options().Enabled();
            PostMessageW(Options().btnOK->Handle(), BM_CLICK, 0, 0);
            return true;
        },
    };
    ChooseFromTrayMenu(L'c'); // "&Configure...": its modal loop runs the script
    EXPECT_TRUE(script.Done()) << "stuck at step " << script.next;
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(dialogUsable);
    EXPECT_TRUE(settings.Holds(L"spnBreakEveryMinutes=60")); // OK saved
}

TEST_F(InputOverlay, ABreakUnderTheOptionsDialogComesUpEnabledAboveItAndTheDialogStillSaves) {
    NoSettingsFile settings;
    ASSERT_TRUE(FirstTickDone());
    bool enabled = false, onTop = false, dialogUsable = false;
    Script script;
    script.steps = {
        [&] {
            if (!Options().Visible())
                return false;
            clock.Set(IncSecond(main->NextBreakAt(), 1)); // due at the main timer's next tick
            return true;
        },
        [&] {
            if (!overlay->Visible())
                return false;
            enabled = overlay->Enabled();
            onTop = GetAncestor(WindowFromPoint(CenterOf(Options().Handle())), GA_ROOT) ==
                    overlay->Handle();
            RealClick(CenterOf(overlay->btnImBack->Handle()));
            return true;
        },
        [&] {
            if (overlay->Visible())
                return false;
            dialogUsable = Options().Visible() && Options().Enabled();
            SendMessageW(Options().edtMessage->Handle(), WM_SETTEXT, 0,
                         reinterpret_cast<LPARAM>(L"After the break"));
            PostMessageW(Options().btnOK->Handle(), BM_CLICK, 0, 0);
            return true;
        },
    };
    ChooseFromTrayMenu(L'c');
    EXPECT_TRUE(script.Done()) << "stuck at step " << script.next;
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(onTop);
    EXPECT_TRUE(dialogUsable);
    EXPECT_TRUE(settings.Holds(L"edtMessage=After the break"));
}

// A break falls due while the user types in another program, which Windows leaves in front: the
// overlay comes up above it, and the keys go on into that program, Tab and Enter too, none into
// Tavrin. Choosing Tavrin's tray icon lets Tavrin take the foreground: the overlay has the
// keyboard with no control focused, and Tab then Enter ends the break.
TEST_F(InputOverlay, ABreakInTheBackgroundLeavesTheKeysWithTheUserUntilTheTrayIconIsChosen) {
    ASSERT_TRUE(FirstTickDone());
    TrayInShellStandIn tray(*main->trayIcon);
    ASSERT_EQ(main->trayIcon->Version(), static_cast<UINT>(NOTIFYICON_VERSION_4));
    const struct Row {
        const char* how;
        std::initializer_list<UINT> events; // what the shell sends
        bool locked;                        // the user's program locked the foreground
    } rows[] = {
        {"Win+B, the arrows and Enter", {NIN_KEYSELECT}, false},
        {"a click", {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT}, false},
        {"Enter on the icon, the foreground locked", {NIN_KEYSELECT}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        TForegroundStandIn foreground;
        foreground.HoldToTheZOrderRule(overlay->Handle());
        OtherProgram other;
        ASSERT_TRUE(other.Window());
        foreground.UserClicks(other.Window());
        ASSERT_TRUE(PumpUntil([&] {
            GUITHREADINFO info{};
            info.cbSize = sizeof(info);
            return GetForegroundWindow() == other.Window() &&
                   GetGUIThreadInfo(other.ThreadId(), &info) && info.hwndFocus == other.Window();
        }));
        if (row.locked) {
            ASSERT_TRUE(foreground.Lock(other.ThreadId()));
        }
        foreground.UserTypes('X');
        ASSERT_TRUE(PumpUntil([&] { return other.Text() == L"x"; }));

        clock.Set(IncSecond(main->NextBreakAt(), 1));
        ASSERT_TRUE(PumpUntil([&] { return overlay->Visible(); }));
        EXPECT_EQ(foreground.Refused, std::vector<HWND>{overlay->Handle()});
        EXPECT_EQ(GetAncestor(WindowFromPoint(CenterOf(overlay->pnlInfo->Handle())), GA_ROOT),
                  overlay->Handle());
        // Tab and Enter, which would end the break, go in order with the letters around them.
        for (WORD key : {WORD{'A'}, WORD{VK_TAB}, WORD{VK_RETURN}, WORD{VK_SPACE}, WORD{'B'}})
            foreground.UserTypes(key);
        EXPECT_TRUE(PumpUntil([&] { return other.Text() == L"xa b"; })) << "typed into the program";
        EXPECT_TRUE(overlay->Visible());
        EXPECT_EQ(GetForegroundWindow(), other.Window());

        foreground.UserChoosesIconOf(GetCurrentThreadId());
        ChooseTrayIcon(*main->trayIcon, row.events);
        ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == overlay->Handle(); }));
        EXPECT_EQ(GetFocus(), overlay->Handle()); // no control
        foreground.UserTypes(VK_TAB);
        foreground.UserTypes(VK_RETURN);
        EXPECT_TRUE(PumpUntil([&] { return !overlay->Visible(); }));
        EXPECT_EQ(other.Text(), L"xa b");
    }
}

// A break that falls due while Tavrin's own tray menu is open: Windows refuses the foreground
// while a menu is active (SetForegroundWindow's remarks), and after the menu the keyboard stays
// with the window that owned it. Once the menu has closed, however that was, the overlay has the
// keyboard with no control focused, and Tab then Enter ends the break. A command chosen from the
// menu after the break came is carried out after that.
TEST_F(InputOverlay, ABreakThatComesWhileTheTrayMenuIsOpenHasTheKeyboardOnceTheMenuCloses) {
    ASSERT_TRUE(FirstTickDone());
    const struct Row {
        const char* how;
        std::function<void(HWND menuOwner)> close;
    } rows[] = {
        {"Esc", [](HWND owner) { PressKey(owner, VK_ESCAPE); }},
        {"a click elsewhere", [](HWND) { EndMenu(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        TForegroundStandIn foreground;
        foreground.UserChoosesIconOf(GetCurrentThreadId());
        const HWND owner = main->trayIcon->Handle();
        bool upWithTheMenu = false, frontWithTheMenu = true;
        Script script;
        script.steps = {
            [&] {
                if (OurVisibleWindows(L"#32768").empty())
                    return false;
                clock.Set(IncSecond(main->NextBreakAt(), 1)); // the next tick, in the menu's loop
                return true;
            },
            [&] {
                if (!overlay->Visible())
                    return false;
                upWithTheMenu = !OurVisibleWindows(L"#32768").empty();
                frontWithTheMenu = GetForegroundWindow() == overlay->Handle();
                row.close(owner);
                return true;
            },
            [&] { return OurVisibleWindows(L"#32768").empty(); },
        };
        ::RightClickTrayIcon(*main->trayIcon, true);
        ASSERT_TRUE(PumpUntil([&] { return script.Done(); }));
        EXPECT_TRUE(upWithTheMenu);
        EXPECT_FALSE(frontWithTheMenu); // refused while the menu is open
        EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == overlay->Handle(); }));
        EXPECT_EQ(GetFocus(), overlay->Handle()); // no control
        foreground.UserTypes(VK_TAB);
        foreground.UserTypes(VK_RETURN);
        EXPECT_TRUE(PumpUntil([&] { return !overlay->Visible(); }));
    }
}
