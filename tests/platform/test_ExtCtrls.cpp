#include "ShellStandIn.h"
#include "TestSupport.h"

#include "ExtCtrls.h"
#include "Menus.h"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <windowsx.h>

namespace {

// Every menu of ours that opens while the test runs, closed again as soon as it is seen: the
// rectangle it had. The menu's own loop dispatches the timer.
class MenuWatch {
public:
    MenuWatch() {
        FLook.OnTimer = [this](TObject*) {
            for (HWND popup : OurVisibleWindows(L"#32768")) {
                RECT r{};
                GetWindowRect(popup, &r);
                Opened.push_back(r);
                EndMenu();
            }
        };
    }
    std::vector<RECT> Opened;

private:
    TTimer FLook{nullptr, 20, true};
};

bool Holds(const RECT& r, POINT p) {
    return r.left <= p.x && p.x <= r.right && r.top <= p.y && p.y <= r.bottom;
}

std::string Describe(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

// As the shell delivers a notification: sent from a thread of its own without waiting, and taken
// when this thread next looks at its queue.
void NotifyAsTheShell(HWND window, WPARAM wParam, LPARAM lParam) {
    std::thread([=] {
        SendNotifyMessageW(window, TTrayIcon::CallbackMessage, wParam, lParam);
    }).join();
    Pump();
}

WPARAM Anchor(POINT p) {
    return MAKEWPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
}

// The notifications that reach a tray icon's window, in the order they arrive, whoever sends them.
class NotificationLog {
public:
    explicit NotificationLog(HWND target) : FTarget(target) {
        Current = this;
        FHook = SetWindowsHookExW(WH_CALLWNDPROC, Hook, nullptr, GetCurrentThreadId());
    }
    ~NotificationLog() {
        UnhookWindowsHookEx(FHook);
        Current = nullptr;
    }
    struct Entry {
        WPARAM wParam;
        LPARAM lParam;
        // Version 4 puts the event in the low word and the icon in the high word; the oldest
        // protocol has the icon in wParam and the event as lParam.
        bool Version4() const { return HIWORD(lParam) == TTrayIcon::ID; }
        UINT Event() const { return Version4() ? LOWORD(lParam) : static_cast<UINT>(lParam); }
        POINT At() const { return {GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)}; }
    };
    std::vector<Entry> Seen;
    int Count(UINT event) const {
        return static_cast<int>(std::count_if(Seen.begin(), Seen.end(),
                                              [&](const Entry& e) { return e.Event() == event; }));
    }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && Current && sent->hwnd == Current->FTarget &&
            sent->message == TTrayIcon::CallbackMessage)
            Current->Seen.push_back({sent->wParam, sent->lParam});
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline NotificationLog* Current = nullptr;
    HWND FTarget;
    HHOOK FHook;
};

// Where the shell shows our icon: the pointer walks the notification area from its right end
// until the shell reports the mouse over our icon.
std::optional<POINT> FindOnTheTaskbar(NotificationLog& log) {
    HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
    RECT bar{};
    if (!taskbar || !GetWindowRect(taskbar, &bar))
        return std::nullopt;
    const int step = GetSystemMetrics(SM_CXSMICON) / 2;
    const int y = (bar.top + bar.bottom) / 2;
    for (int x = bar.right - step; x > bar.left; x -= step) {
        SetCursorPos(x, y);
        SendMouse({MOUSEEVENTF_MOVE});
        if (PumpUntil([&] { return log.Count(WM_MOUSEMOVE) > 0; }, std::chrono::milliseconds(300)))
            return POINT{x, y};
    }
    return std::nullopt;
}

// A menu of two items for the icon.
struct MenuForTheIcon {
    TPopupMenu menu{nullptr};
    MenuForTheIcon() {
        new TMenuItem(&menu, {.Parent = menu.Items(), .Caption = L"First"});
        new TMenuItem(&menu, {.Parent = menu.Items(), .Caption = L"Second"});
    }
};

} // namespace

TEST(ExtCtrls, TrayIconGivesTheShellAtMost127HintCharacters) {
    TShellStandIn shell;
    TTrayIcon tray(nullptr);
    tray.ShellNotifyIcon = shell.Seam();
    tray.SetVisible(true);
    const struct Case {
        String hint, kept;
    } cases[] = {
        {String(200, L'x'), String(127, L'x')},
        {L"Next break at:", L"Next break at:"},
    };
    for (const Case& c : cases) {
        tray.SetHint(c.hint);
        EXPECT_EQ(tray.Hint(), c.kept);
        const TShellStandIn::TIcon* held = shell.Find(tray.Handle());
        ASSERT_TRUE(held);
        EXPECT_EQ(held->ShownHint(), c.kept);
    }
}

// Explorer says it restarted also when it kept every icon (a new scale, a docked monitor, a remote
// connection), and then refuses to add the icon again; after a real restart the icon is gone.
// Either way version 4 reaches it at once, the keyboard's menu request opens the menu at the icon,
// and the next icon and hint reach it.
// On its own window and on the application's, which it shares with other listeners and leaves
// when it goes.
TEST(ExtCtrls, TrayIconFollowsAShellThatKeptItOrForgotIt) {
    using Place = TTrayIcon::TWindowPlace;
    for (const Place place : {Place::Own, Place::Application}) {
        SCOPED_TRACE(place == Place::Own ? "its own window" : "the application's window");
        TShellStandIn shell;
        HWND window = nullptr;
        {
            MenuForTheIcon items;
            TTrayIcon tray(nullptr, TTrayIcon::SystemMessageFilter(), place);
            window = tray.Handle();
            tray.ShellNotifyIcon = shell.Seam();
            tray.PopupMenu = &items.menu;
            tray.SetIcon(Application->Icon(16));
            tray.SetVisible(true);
            ASSERT_TRUE(shell.Find(tray.Handle()));
            const struct Case {
                const char* what;
                bool kept;
                int iconSize;
                const wchar_t* hint;
            } cases[] = {
                {"a new scale, the icon kept", true, 24, L"Next break at 11:00"},
                {"a restart, the icon gone", false, 32, L"Next break at 12:00"},
                {"a remote connection, the icon kept", true, 16, L"Next break at 13:00"},
            };
            for (const Case& c : cases) {
                const size_t before = shell.Calls.size();
                shell.Restart(c.kept);
                const TShellStandIn::TIcon* held = shell.Find(tray.Handle());
                ASSERT_TRUE(held) << c.what;
                EXPECT_TRUE(shell.VersionAskedSince(before)) << c.what;
                EXPECT_EQ(held->version, static_cast<UINT>(NOTIFYICON_VERSION_4)) << c.what;
                EXPECT_EQ(held->callback, TTrayIcon::CallbackMessage) << c.what;
                EXPECT_TRUE(tray.Shown()) << c.what;
                EXPECT_EQ(tray.Version(), static_cast<UINT>(NOTIFYICON_VERSION_4)) << c.what;
                // Shift+F10 on the icon.
                const POINT anchor{500, 400};
                MenuWatch watch;
                NotifyAsTheShell(tray.Handle(), Anchor(anchor),
                                 MAKELPARAM(WM_CONTEXTMENU, TTrayIcon::ID));
                ASSERT_EQ(watch.Opened.size(), 1u) << c.what;
                EXPECT_TRUE(Holds(watch.Opened.front(), anchor)) << c.what;

                tray.SetIcon(Application->Icon(c.iconSize));
                tray.SetHint(c.hint);
                held = shell.Find(tray.Handle());
                ASSERT_TRUE(held) << c.what;
                EXPECT_EQ(held->icon, Application->Icon(c.iconSize)) << c.what;
                EXPECT_EQ(held->ShownHint(), c.hint) << c.what;
                EXPECT_TRUE(tray.Shown()) << c.what;
                EXPECT_EQ(tray.Version(), static_cast<UINT>(NOTIFYICON_VERSION_4)) << c.what;
            }
        }
        EXPECT_FALSE(shell.Find(window)) << "dropped at its end";
        // A broadcast after the icon went finds nothing of it on the window it shared.
        const size_t before = shell.Calls.size();
        if (IsWindow(window))
            SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        EXPECT_EQ(shell.Calls.size(), before);
    }
}

// At log-on a busy shell may time a call out and carry it out all the same: the icon is there,
// though the shell said it was not. It is neither added twice nor left behind at exit.
TEST(ExtCtrls, TrayIconThatASlowShellTimedOutIsNotWedged) {
    const struct Case {
        const char* what;
        int timeOuts;     // of the calls that show the icon
        bool changeAfter; // a new hint before exit
    } cases[] = {
        {"the add timed out", 1, true},
        {"the add and the change after it timed out", 2, true},
        {"timed out, then the program ends", 2, false},
    };
    for (const Case& c : cases) {
        TShellStandIn shell;
        {
            TTrayIcon tray(nullptr);
            tray.ShellNotifyIcon = shell.Seam();
            shell.TimeOuts = c.timeOuts;
            tray.SetVisible(true);
            ASSERT_TRUE(shell.Find(tray.Handle())) << c.what;
            if (c.changeAfter) {
                tray.SetHint(L"Next break at 11:00");
                const TShellStandIn::TIcon* held = shell.Find(tray.Handle());
                ASSERT_TRUE(held) << c.what;
                EXPECT_EQ(held->ShownHint(), L"Next break at 11:00") << c.what;
                EXPECT_EQ(held->version, static_cast<UINT>(NOTIFYICON_VERSION_4)) << c.what;
                EXPECT_TRUE(tray.Shown()) << c.what;
                EXPECT_EQ(tray.Version(), static_cast<UINT>(NOTIFYICON_VERSION_4)) << c.what;
            }
        }
        EXPECT_TRUE(shell.Icons.empty()) << c.what << ": a dead icon is left";
    }
}

// At log-on, with the program run at start-up, Explorer may not have made its taskbar yet: it
// refuses the add and the change alike, and nothing says when it is ready unless it broadcasts
// "TaskbarCreated". The icon is offered again on the icon's own timer, through the real message
// loop, with no new hint to carry it, until the shell takes it; then the timer stops. A broadcast
// ends the wait as well, and so does hiding the icon.
TEST(ExtCtrls, TrayIconThatAShellNotYetStartedRefusedArrivesByItself) {
    enum TEnd { Retry, Broadcast, Hidden };
    using Place = TTrayIcon::TWindowPlace;
    const struct Case {
        const char* what;
        int refusals; // of the calls from the first add on
        TEnd end;
        Place place = Place::Own;
    } cases[] = {
        // The add and the change, then the first retry's change and add.
        {"taken at the second retry", 4, Retry},
        {"the shell broadcasts that it started", 2, Broadcast},
        {"hidden while refused", 1000, Hidden},
        {"on the application's window, taken at the second retry", 4, Retry, Place::Application},
        {"on the application's window, hidden while refused", 1000, Hidden, Place::Application},
    };
    for (const Case& c : cases) {
        TShellStandIn shell;
        shell.Refusals = c.refusals;
        TTrayIcon tray(nullptr, TTrayIcon::SystemMessageFilter(), c.place);
        tray.ShellNotifyIcon = shell.Seam();
        tray.SetIcon(Application->Icon(16));
        tray.SetHint(L"Next break at 11:00");
        tray.SetVisible(true);
        ASSERT_FALSE(shell.Find(tray.Handle())) << c.what;
        EXPECT_FALSE(tray.Shown()) << c.what;
        switch (c.end) {
        case Retry:
            // Each retry comes a few seconds after the last: a generous limit, not a measure.
            ASSERT_TRUE(PumpUntil([&] { return shell.Find(tray.Handle()) != nullptr; },
                                  std::chrono::seconds(60)))
                << c.what;
            break;
        case Broadcast:
            shell.Restart(false);
            break;
        case Hidden:
            tray.SetVisible(false);
            break;
        }
        const TShellStandIn::TIcon* held = shell.Find(tray.Handle());
        if (c.end == Hidden) {
            EXPECT_FALSE(held) << c.what;
        } else {
            ASSERT_TRUE(held) << c.what;
            EXPECT_EQ(held->ShownHint(), L"Next break at 11:00") << c.what;
            EXPECT_EQ(held->version, static_cast<UINT>(NOTIFYICON_VERSION_4)) << c.what;
            EXPECT_TRUE(tray.Shown()) << c.what;
            EXPECT_EQ(tray.Version(), static_cast<UINT>(NOTIFYICON_VERSION_4)) << c.what;
        }
        // No retry is left waiting: the window has no such timer to stop.
        EXPECT_FALSE(KillTimer(tray.Handle(), TTrayIcon::RetryTimer)) << c.what;
    }
}

// The seam's default is the system's answer for the monitor that holds the notification area,
// which may be a secondary one with its own scale; the primary monitor's where the shell shows
// no taskbar. Wine's desktop has one monitor, so the two are the same here.
TEST(ExtCtrls, TrayIconReadsTheNotificationAreasDpiFromTheSystem) {
    TTrayIcon tray(nullptr);
    const auto* read = tray.PrimaryDpi.target<int (*)()>();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, &NotificationAreaDpi);
    const UniqueModule shcore = LoadSystemLibrary(L"shcore.dll");
    const auto dpiForMonitor = ProcAddress<HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*)>(
        shcore.get(), "GetDpiForMonitor");
    ASSERT_TRUE(dpiForMonitor);
    UINT x = 0, y = 0;
    ASSERT_EQ(dpiForMonitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), 0, &x, &y),
              S_OK);
    EXPECT_EQ(PrimaryMonitorDpi(), static_cast<int>(y));
    // The taskbar's own monitor, where there is a taskbar (Wine's desktop has one).
    const HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
    const HMONITOR held = taskbar ? MonitorFromWindow(taskbar, MONITOR_DEFAULTTOPRIMARY)
                                  : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    ASSERT_EQ(dpiForMonitor(held, 0, &x, &y), S_OK);
    EXPECT_EQ(NotificationAreaDpi(), static_cast<int>(y));
}

// Shift+F10 or the menu key on the icon opens the menu at the icon. Esc hands the focus back to
// the notification area with NIM_SETFOCUS, however the menu was opened, as Shell_NotifyIcon's
// remarks on NIM_SETFOCUS ask ("the user presses ESC to cancel it"), so that the keyboard does
// not stay with the hidden window; a command chosen, or a menu closed by a click elsewhere,
// leaves the focus where it is. The shell speaks version 4 also where its answer to the
// version request timed out: the callbacks are read by their shape. Through the menu's own loop.
TEST(ExtCtrls, TrayMenuGivesTheFocusBackWhenEscClosesIt) {
    const struct Case {
        const char* what;
        bool versionTimedOut;
        bool keyboard; // else the right button
        std::vector<WPARAM> keys;
        bool chosen, focusBack;
    } cases[] = {
        {"keyboard, Esc", false, true, {VK_ESCAPE}, false, true},
        {"keyboard, Esc, the version request timed out", true, true, {VK_ESCAPE}, false, true},
        {"keyboard, the first item", false, true, {VK_DOWN, VK_RETURN}, true, false},
        // Closed as a click elsewhere or another window closes it: the focus is theirs.
        {"keyboard, closed by something else", false, true, {}, false, false},
        {"mouse, Esc", false, false, {VK_ESCAPE}, false, true},
        {"mouse, Esc, the version request timed out", true, false, {VK_ESCAPE}, false, true},
        {"mouse, the first item", false, false, {VK_DOWN, VK_RETURN}, true, false},
        {"mouse, closed by something else", false, false, {}, false, false},
    };
    for (const Case& c : cases) {
        TShellStandIn shell;
        shell.VersionTimeOuts = c.versionTimedOut ? 1 : 0;
        MenuForTheIcon items;
        int chosen = 0;
        items.menu.Items()->Items().front()->OnClick = [&](TObject*) { ++chosen; };
        TTrayIcon tray(nullptr);
        tray.ShellNotifyIcon = shell.Seam();
        tray.SetIcon(Application->Icon(16));
        tray.PopupMenu = &items.menu;
        tray.SetVisible(true);
        const HWND window = tray.Handle();
        ASSERT_TRUE(shell.Find(window)) << c.what;
        ASSERT_EQ(shell.Find(window)->version, static_cast<UINT>(NOTIFYICON_VERSION_4)) << c.what;
        EXPECT_EQ(tray.Version(), c.versionTimedOut ? 0u : static_cast<UINT>(NOTIFYICON_VERSION_4))
            << c.what;
        // The icon, or the click, away from the pointer: a menu that opens under the pointer
        // hears of it there and may move its highlight.
        POINT pointer{};
        GetCursorPos(&pointer);
        const POINT at{
            pointer.x < Screen->Width() / 2 ? Screen->Width() * 3 / 4 : Screen->Width() / 4,
            pointer.y < Screen->Height() / 2 ? Screen->Height() * 3 / 4 : Screen->Height() / 4};
        int openings = 0;
        bool open = false;
        TTimer look(nullptr, 20, true); // the menu's own loop dispatches it
        look.OnTimer = [&](TObject*) {
            const bool now = !OurVisibleWindows(L"#32768").empty();
            openings += now && !open;
            open = now;
        };
        RECT shown{};
        Script script;
        script.steps = {
            [&] {
                const std::vector<HWND> menus = OurVisibleWindows(L"#32768");
                if (!open || menus.empty())
                    return false;
                GetWindowRect(menus.front(), &shown);
                for (WPARAM key : c.keys)
                    PressKey(window, key);
                if (c.keys.empty())
                    EndMenu();
                return true;
            },
            [&] { return OurVisibleWindows(L"#32768").empty(); },
        };
        const size_t before = shell.Calls.size();
        if (c.keyboard)
            shell.MenuFromKeyboard(window, at);
        else
            shell.RightClick(window, at);
        EXPECT_TRUE(PumpUntil([&] { return script.Done(); })) << c.what << ": no menu";
        Pump();
        EXPECT_EQ(openings, 1) << c.what;
        EXPECT_TRUE(Holds(shown, at)) << c.what << ": not at the icon but " << Describe(shown);
        EXPECT_EQ(chosen, c.chosen ? 1 : 0) << c.what;
        EXPECT_EQ(shell.CountSince(before, NIM_SETFOCUS), c.focusBack ? 1 : 0) << c.what;
    }
}

// A copy started as administrator runs above the shell's integrity level, and Windows filters out
// registered messages from below unless the window lets them through (User Interface Privilege
// Isolation). Wine has no integrity levels, and its ChangeWindowMessageFilterEx only reports
// success: what the icon asks for is watched here.
TEST(ExtCtrls, TrayIconLetsTheShellsRestartThroughToAnElevatedCopy) {
    struct Asked {
        HWND window;
        UINT message;
        DWORD action;
    };
    // The filter is a plain function: what it is asked goes where it reaches without a capture.
    static std::vector<Asked> asked;
    asked.clear();
    struct Filter {
        static BOOL WINAPI Ask(HWND window, UINT message, DWORD action, PCHANGEFILTERSTRUCT) {
            asked.push_back({window, message, action});
            return TRUE;
        }
    };
    TTrayIcon tray(nullptr, Filter::Ask);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].window, tray.Handle());
    EXPECT_EQ(asked[0].message, RegisterWindowMessageW(L"TaskbarCreated"));
    EXPECT_EQ(asked[0].action, static_cast<DWORD>(MSGFLT_ALLOW));
    // The window asked for is a top-level one, which hears the shell's broadcast.
    EXPECT_EQ(GetAncestor(tray.Handle(), GA_PARENT), GetDesktopWindow());
}

TEST(ExtCtrls, TrayIconComesBackWhenTheShellRestarts) {
    TTrayIcon tray(nullptr);
    tray.SetIcon(Application->Icon(16));
    tray.SetVisible(true);
    ASSERT_TRUE(tray.Shown()) << "no notification area in this desktop";
    NOTIFYICONDATAW gone{};
    gone.cbSize = sizeof(gone);
    gone.hWnd = tray.Handle();
    gone.uID = 1;
    Shell_NotifyIconW(NIM_DELETE, &gone); // as a restarted shell has forgotten it
    SendMessageW(tray.Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    // Present again: modifying it succeeds only for an icon the shell holds.
    NOTIFYICONDATAW probe = gone;
    probe.uFlags = NIF_TIP;
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &probe));
}

TEST(ExtCtrls, TimerTicksUntilDisabledAndSurvivesAnExceptionInItsHandler) {
    MessageBoxRecorder boxes;
    TTimer timer(nullptr, 10, true);
    int ticks = 0;
    timer.OnTimer = [&](TObject* sender) {
        EXPECT_EQ(sender, &timer);
        if (++ticks == 1)
            throw Exception(L"first tick failed");
    };
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, L"first tick failed");
    timer.SetEnabled(false);
    const int stopped = ticks;
    // A timer of the same interval started now has ticked a few times: the stopped one would have.
    TTimer witness(nullptr, 10, true);
    int witnessed = 0;
    witness.OnTimer = [&](TObject*) { ++witnessed; };
    ASSERT_TRUE(PumpUntil([&] { return witnessed >= 3; }));
    EXPECT_EQ(ticks, stopped);
}

TEST(ExtCtrls, TimersOfOneIntervalTickTogetherAndMayFreeEachOther) {
    auto* first = new TTimer(nullptr, 10, true);
    auto* second = new TTimer(nullptr, 10, true);
    int firstTicks = 0, secondTicks = 0;
    second->OnTimer = [&](TObject*) { ++secondTicks; };
    first->OnTimer = [&](TObject*) {
        ++firstTicks;
        if (second) { // the second one goes before its turn in this very tick
            delete second;
            second = nullptr;
        }
    };
    ASSERT_TRUE(PumpUntil([&] { return firstTicks >= 3; }));
    EXPECT_EQ(secondTicks, 0);
    delete first;
}

// An error in one timer's step abandons that step alone: every other timer of the interval,
// whichever joined first, takes its step in the same dispatch, and then the error box comes.
TEST(ExtCtrls, AnErrorInOneTimersStepLeavesTheOthersStepsOfThatDispatch) {
    for (const bool failingJoinsFirst : {true, false}) {
        std::vector<std::string> log;
        MessageBoxRecorder boxes;
        Application->OnMessageBox = [&](const String& text, const String&, UINT) {
            log.push_back(text == L"the second step failed" ? "box" : "another box");
            return IDOK;
        };
        std::optional<TTimer> early, late;
        early.emplace(nullptr, 10, false);
        late.emplace(nullptr, 10, false);
        TTimer& failing = failingJoinsFirst ? *early : *late;
        TTimer& other = failingJoinsFirst ? *late : *early;
        int failingSteps = 0;
        failing.OnTimer = [&](TObject*) {
            log.push_back("failing");
            if (++failingSteps == 2)
                throw Exception(L"the second step failed");
        };
        other.OnTimer = [&](TObject*) { log.push_back("other"); };
        early->SetEnabled(true); // they join the interval in this order
        late->SetEnabled(true);
        ASSERT_TRUE(PumpUntil([&] { return failingSteps >= 3; }));
        early.reset();
        late.reset();
        const std::vector<std::string> dispatch =
            failingJoinsFirst ? std::vector<std::string>{"failing", "other"}
                              : std::vector<std::string>{"other", "failing"};
        std::vector<std::string> expected;
        for (int d = 0; d < 3; ++d) {
            expected.insert(expected.end(), dispatch.begin(), dispatch.end());
            if (d == 1)
                expected.push_back("box");
        }
        EXPECT_EQ(log, expected) << (failingJoinsFirst ? "failing first" : "failing second");
    }
}

namespace {
// What the hub asked of the system while the test ran; the hub's own call is back afterwards.
struct SystemTimersAsked {
    struct Call {
        HWND window;
        UINT_PTR id;
        UINT interval;
        ULONG tolerance;
    };
    std::vector<Call> Calls;
    decltype(TTimerHub::SetCoalescableTimer) Own = Application->TimerHub().SetCoalescableTimer;
    SystemTimersAsked() {
        Current = this;
        Application->TimerHub().SetCoalescableTimer = Record;
    }
    ~SystemTimersAsked() {
        Application->TimerHub().SetCoalescableTimer = Own;
        Current = nullptr;
    }
    SystemTimersAsked(const SystemTimersAsked&) = delete;
    SystemTimersAsked& operator=(const SystemTimersAsked&) = delete;

private:
    static UINT_PTR WINAPI Record(HWND window, UINT_PTR id, UINT interval, TIMERPROC proc,
                                  ULONG tolerance) {
        Current->Calls.push_back({window, id, interval, tolerance});
        return Current->Own(window, id, interval, proc, tolerance);
    }
    static inline SystemTimersAsked* Current = nullptr;
};
} // namespace

// A timer that ticks all day lets Windows batch its ticks with other wake-ups, by less than
// anyone can see: at start and at every restart the system is asked for a timer it may fire
// late within a tolerance, which is not zero (zero asks for the system's default, which may be
// any length) and at most 25 ms for a second.
TEST(ExtCtrls, TimersAskForATimerWindowsMayBatchWithinAToleranceNobodySees) {
    ASSERT_TRUE(Application->TimerHub().SetCoalescableTimer)
        << "SetCoalescableTimer is not found in this system";
    const SystemTimersAsked asked;
    TTimer timer(nullptr, 1000, true);
    int ticks = 0;
    timer.OnTimer = [&](TObject*) { ++ticks; };
    ASSERT_EQ(asked.Calls.size(), 1u);
    timer.Restart();
    ASSERT_EQ(asked.Calls.size(), 2u);
    for (const auto& call : asked.Calls) {
        EXPECT_EQ(call.window, Application->TimerHub().Handle());
        EXPECT_EQ(call.interval, 1000u);
        EXPECT_EQ(call.id, 1000u); // the interval names its system timer
        EXPECT_GE(call.tolerance, 1u);
        EXPECT_LE(call.tolerance, 25u);
    }
    // And that timer ticks through the loop.
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 2; }));
}

// Where this Windows has no SetCoalescableTimer (before Windows 8), SetTimer keeps the timers
// ticking.
TEST(ExtCtrls, TimersTickWithoutSetCoalescableTimer) {
    const SystemTimersAsked restore;
    Application->TimerHub().SetCoalescableTimer = nullptr;
    TTimer timer(nullptr, 10, true);
    int ticks = 0;
    timer.OnTimer = [&](TObject*) {
        if (++ticks == 2)
            timer.Restart();
    };
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 4; }));
    EXPECT_TRUE(restore.Calls.empty());
}

// This test and the next move the real pointer, so they run with the tests of real input, alone.
TEST(InputTrayMenu, OpensWhereThePointerIsWhenTheShellReportsTheClick) {
    TPopupMenu menu(nullptr);
    new TMenuItem(&menu, {.Parent = menu.Items(), .Caption = L"First"});
    new TMenuItem(&menu, {.Parent = menu.Items(), .Caption = L"Second"});
    TTrayIcon tray(nullptr);
    tray.PopupMenu = &menu;
    for (const POINT at : {POINT{300, 200}, POINT{620, 430}}) {
        // The last message this thread took from its queue came while the pointer was elsewhere.
        SetCursorPos(20, 20);
        PostMessageW(tray.Handle(), WM_NULL, 0, 0);
        Pump();
        SetCursorPos(at.x, at.y);
        std::vector<RECT> menus;
        TTimer look(nullptr, 20, true); // the menu's own loop dispatches it
        look.OnTimer = [&](TObject*) {
            for (HWND popup : OurVisibleWindows(L"#32768")) {
                RECT r{};
                GetWindowRect(popup, &r);
                menus.push_back(r);
                EndMenu();
            }
        };
        // The shell sends this when the right button is released over the icon.
        SendMessageW(tray.Handle(), TTrayIcon::CallbackMessage, 1, WM_RBUTTONUP);
        ASSERT_FALSE(menus.empty()) << "no menu opened";
        const RECT r = menus.front();
        // The system may shift the menu to keep it on the screen, but the point is on it.
        EXPECT_TRUE(r.left <= at.x && at.x <= r.right && r.top <= at.y && at.y <= r.bottom)
            << at.x << "," << at.y << " not on " << r.left << "," << r.top << "-" << r.right << ","
            << r.bottom;
    }
}

TEST(InputTrayMenu, OpensAtTheAnchorTheShellGivesWithTheMenuRequest) {
    MenuForTheIcon items;
    TTrayIcon tray(nullptr);
    tray.SetIcon(Application->Icon(16));
    tray.PopupMenu = &items.menu;
    tray.SetVisible(true);
    ASSERT_TRUE(tray.Shown()) << "no notification area in this desktop";
    ASSERT_EQ(tray.Version(), static_cast<UINT>(NOTIFYICON_VERSION_4));
    const struct Case {
        const char* what;
        POINT pointer, anchor;
        std::vector<UINT> events; // what the shell sends, in order
    } cases[] = {
        // Shift+F10 or the menu key on the icon: the anchor is the icon, the pointer may be on the
        // other side of the screen.
        {"keyboard", {40, 40}, {620, 430}, {WM_CONTEXTMENU}},
        // A right click: the buttons' own notifications come first, then the request.
        {"mouse", {300, 200}, {300, 200}, {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU}},
    };
    for (const Case& c : cases) {
        SetCursorPos(c.pointer.x, c.pointer.y);
        MenuWatch watch;
        for (UINT event : c.events)
            NotifyAsTheShell(tray.Handle(), Anchor(c.anchor), MAKELPARAM(event, TTrayIcon::ID));
        ASSERT_EQ(watch.Opened.size(), 1u) << c.what; // the button's release opens none
        const RECT r = watch.Opened.front();
        EXPECT_TRUE(Holds(r, c.anchor)) << c.what << ": anchor not on " << Describe(r);
        if (c.pointer.x != c.anchor.x || c.pointer.y != c.anchor.y) {
            EXPECT_FALSE(Holds(r, c.pointer)) << c.what << ": at the pointer " << Describe(r);
        }
    }
    // The rest of what the shell sends opens nothing.
    const struct Quiet {
        const char* what;
        std::vector<UINT> events;
    } quiet[] = {
        {"left click", {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT}},
        {"double click", {WM_LBUTTONDBLCLK, WM_LBUTTONUP, NIN_SELECT}},
        {"Enter or Space on the icon", {NIN_KEYSELECT}},
        {"right button without the request", {WM_RBUTTONDOWN, WM_RBUTTONUP}},
        {"hover", {WM_MOUSEMOVE}},
    };
    for (const Quiet& q : quiet) {
        MenuWatch watch;
        for (UINT event : q.events)
            NotifyAsTheShell(tray.Handle(), Anchor({300, 200}), MAKELPARAM(event, TTrayIcon::ID));
        Pump();
        EXPECT_TRUE(watch.Opened.empty()) << q.what;
    }
}

TEST(InputTrayIcon, ARealRightClickOnTheIconOpensOneMenuAtTheClickInEitherProtocol) {
    const struct Case {
        const char* what;
        bool restartShell;  // the icon comes back after "TaskbarCreated"
        bool refuseVersion; // a shell older than version 4
        UINT version;
    } cases[] = {
        {"shell restarted", true, false, NOTIFYICON_VERSION_4},
        {"shell without version 4", false, true, 0},
    };
    for (const Case& c : cases) {
        MenuForTheIcon items;
        TTrayIcon tray(nullptr);
        if (c.refuseVersion)
            tray.ShellNotifyIcon = [](DWORD message, NOTIFYICONDATAW* data) {
                return message == NIM_SETVERSION ? FALSE : Shell_NotifyIconW(message, data);
            };
        tray.SetIcon(Application->Icon(16));
        tray.PopupMenu = &items.menu;
        tray.SetVisible(true);
        ASSERT_TRUE(tray.Shown()) << c.what;
        if (c.restartShell) {
            NOTIFYICONDATAW gone{};
            gone.cbSize = sizeof(gone);
            gone.hWnd = tray.Handle();
            gone.uID = TTrayIcon::ID;
            Shell_NotifyIconW(NIM_DELETE, &gone); // as a restarted shell has forgotten it
            SendMessageW(tray.Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
            ASSERT_TRUE(tray.Shown()) << c.what;
        }
        EXPECT_EQ(tray.Version(), c.version) << c.what;

        NotificationLog log(tray.Handle());
        const std::optional<POINT> at = FindOnTheTaskbar(log);
        ASSERT_TRUE(at) << c.what << ": the shell never reported the mouse over the icon";
        // The shell's own word for the protocol it speaks with the icon.
        EXPECT_EQ(log.Seen.front().Version4(), c.version == NOTIFYICON_VERSION_4) << c.what;

        MenuWatch watch;
        SendMouse({MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP}, *at);
        const UINT request = c.version == NOTIFYICON_VERSION_4 ? WM_CONTEXTMENU : WM_RBUTTONUP;
        ASSERT_TRUE(PumpUntil([&] { return log.Count(request) > 0; })) << c.what;
        ASSERT_EQ(watch.Opened.size(), 1u) << c.what;
        EXPECT_TRUE(Holds(watch.Opened.front(), *at))
            << c.what << ": the click is not on " << Describe(watch.Opened.front());
        if (c.version == NOTIFYICON_VERSION_4) {
            const auto& req = *std::find_if(log.Seen.begin(), log.Seen.end(), [](const auto& e) {
                return e.Event() == WM_CONTEXTMENU;
            });
            EXPECT_EQ(req.At().x, at->x) << c.what;
            EXPECT_EQ(req.At().y, at->y) << c.what;
        }

        SetCursorPos(100, 100); // off the icon, so that no hint covers the next one
    }
}

TEST(ExtCtrls, AKeyThatNoAcceleratorLetterClaimsPicksTheItemItStarts) {
    TPopupMenu menu(nullptr);
    for (const wchar_t* caption :
         {L"&Break", L"Enabled", L"-", L"30 minutes", L"1 hour", L"3 hours", L"E&xit"})
        new TMenuItem(&menu, {.Parent = menu.Items(), .Caption = caption});
    TTrayIcon tray(nullptr);
    tray.PopupMenu = &menu;
    HMENU handle = menu.Handle();
    auto menuChar = [&](wchar_t key) {
        return SendMessageW(tray.Handle(), WM_MENUCHAR, MAKEWPARAM(key, MF_POPUP),
                            reinterpret_cast<LPARAM>(handle));
    };
    const struct Case {
        wchar_t key;
        LRESULT result;
    } cases[] = {
        {L'e', MAKELRESULT(1, MNC_EXECUTE)}, // not E&xit, whose letter is x
        {L'E', MAKELRESULT(1, MNC_EXECUTE)}, {L'1', MAKELRESULT(4, MNC_EXECUTE)},
        {L'3', MAKELRESULT(3, MNC_SELECT)}, // two start with it: the first is selected
        {L'b', MAKELRESULT(0, MNC_IGNORE)}, // "&Break"'s own letter never gets here
        {L'z', MAKELRESULT(0, MNC_IGNORE)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menuChar(c.key), c.result) << static_cast<char>(c.key);
    // Pressed again, the next one of the two, and round again.
    auto select = [&](UINT position, bool on) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_STATE;
        info.fState = on ? MFS_HILITE : 0;
        SetMenuItemInfoW(handle, position, TRUE, &info);
    };
    select(3, true);
    EXPECT_EQ(menuChar(L'3'), MAKELRESULT(5, MNC_SELECT));
    select(3, false);
    select(5, true);
    EXPECT_EQ(menuChar(L'3'), MAKELRESULT(3, MNC_SELECT));
}
