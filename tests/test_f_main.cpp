#include "Dpi.h"
#include "ForegroundStandIn.h"
#include "MenuStandIn.h"
#include "OtherProgram.h"
#include "ShellStandIn.h"
#include "TavrinFixture.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <wtsapi32.h>

using Scheduler = TavrinFixture;

TEST_F(Scheduler, StartsHiddenWithTheTrayIconAndTheDefaultLiveSettings) {
    EXPECT_FALSE(main->Visible());
    EXPECT_FALSE(overlay->Visible());
    EXPECT_EQ(main->Caption(), Texts::MainCaption);
    EXPECT_EQ(main->ClientWidth(), 503);
    EXPECT_EQ(Hint(), Texts::NoBreakYet);
    EXPECT_TRUE(main->trayIcon->Visible());
    EXPECT_EQ(main->trayIcon->PopupMenu, main->popMenu);
    EXPECT_TRUE(main->tmrMain->Enabled());
    EXPECT_EQ(main->tmrMain->Interval(), 1000u);
    EXPECT_EQ(main->Options()->Owner(), main);
    EXPECT_EQ(Options().spnBreakEveryMinutes->Value(), 60);
    EXPECT_FALSE(Options().chkRunAtStartup->Checked());
    EXPECT_EQ(Options().spnDisplayMessageSeconds->Value(), 60);
    EXPECT_TRUE(Options().chkBreakOnTheHour->Checked());
    EXPECT_TRUE(Options().chkUseButton->Checked());
    EXPECT_EQ(Options().edtMessage->Text(), Texts::DefaultMessage);
    // Neither the dialog nor the overlay has a window before it is first shown: start-up and the
    // ticks read the live settings from the controls themselves.
    Tick();
    EXPECT_NE(Hint(), Texts::NoBreakYet);
    EXPECT_FALSE(Options().HandleAllocated());
    EXPECT_FALSE(Options().edtMessage->HandleAllocated());
    EXPECT_FALSE(overlay->HandleAllocated());
}

TEST_F(Scheduler, FirstTickComputesTheNextBreakFromTheLiveSettings) {
    struct Case {
        TDateTime now;
        int minutes;
        bool onTheHour;
        TDateTime next;
    } cases[] = {
        {At(10, 20, 15, 123), 60, true, At(11, 0, 0, 123)},
        {At(10, 20, 15), 30, true, At(11, 0, 0)}, // 10:50:15 aligns to 10:00, which is past
        {At(10, 20, 15), 1, true, At(11, 0, 0)},
        {At(10, 20, 15), 90, true, At(11, 0, 0)},
        {At(10, 20, 15), 45, false, At(11, 5, 15)},
        {At(10, 20, 15, 7), 720, false, At(22, 20, 15, 7)},
        {At(23, 40, 0), 60, true, At(0, 0, 0, 0, 16)},
    };
    for (const Case& c : cases) {
        TfrmMain fresh(nullptr); // its options-changed flag is raised, as at start-up
        fresh.tmrMain->OnTimer = nullptr;
        fresh.Options()->spnBreakEveryMinutes->SetValue(c.minutes);
        fresh.Options()->chkBreakOnTheHour->SetChecked(c.onTheHour);
        clock.Set(c.now);
        fresh.tmrMainTimer(fresh.tmrMain);
        EXPECT_EQ(fresh.NextBreakAt(), c.next) << c.minutes << (c.onTheHour ? " aligned" : "");
        EXPECT_EQ(fresh.trayIcon->Hint(), HintFor(c.next));
        // Taking the settings comes before the due test: no break at start-up.
        EXPECT_FALSE(overlay->Visible());
    }
}

TEST_F(Scheduler, ABreakIsShownByTheFirstTickAfterItsTimeAndTheNextCountsFromThatTick) {
    Tick();
    ASSERT_EQ(main->NextBreakAt(), At(11, 0, 0, 123));
    clock.Set(At(11, 0, 0, 123));
    Tick();
    EXPECT_FALSE(overlay->Visible()); // due means strictly later
    clock.Set(At(11, 0, 1, 456));
    Tick();
    EXPECT_TRUE(overlay->Visible());
    EXPECT_EQ(main->NextBreakAt(), At(12, 0, 0, 456));
    EXPECT_EQ(Hint(), HintFor(At(12, 0, 0, 456)));
}

TEST_F(Scheduler, LiveSettingsReachTheScheduleOnlyThroughTheOptionsChangedFlag) {
    Tick();
    Options().spnBreakEveryMinutes->SetValue(45);
    Options().chkBreakOnTheHour->SetChecked(false);
    clock.Set(At(11, 0, 1));
    Tick(); // the break still uses the interval taken at start-up
    EXPECT_EQ(main->NextBreakAt(), At(12, 0, 0));
}

TEST_F(Scheduler, PausesAddUpWithoutRealignment) {
    Tick();
    main->SetNextBreatAt(At(11, 0, 0));
    main->mniSleepForPauseClick(main->mniSleepFor30minutes);
    main->mniSleepForPauseClick(main->mniSleepFor30minutes);
    EXPECT_EQ(main->NextBreakAt(), At(12, 0, 0));
    main->mniSleepForPauseClick(main->mniSleepFor4hour);
    main->mniSleepForPauseClick(main->mniSleepFor1hour);
    EXPECT_EQ(main->NextBreakAt(), At(17, 0, 0));
    EXPECT_EQ(Hint(), HintFor(At(17, 0, 0)));
    main->mniSleepForPauseClick(main->tmrMain); // not a menu item: ignored
    main->mniSleepForPauseClick(nullptr);
    EXPECT_EQ(main->NextBreakAt(), At(17, 0, 0));
}

TEST_F(Scheduler, SwitchedOffKeepsTheHintAndRestartsWithABreakIfOneIsDue) {
    Tick();
    clock.Set(At(10, 50, 0));
    EXPECT_TRUE(main->mniEnabled->Checked());
    main->mniEnabledClick(main->mniEnabled);
    EXPECT_FALSE(main->mniEnabled->Checked());
    EXPECT_FALSE(main->tmrMain->Enabled());
    EXPECT_EQ(Hint(), HintFor(At(11, 0, 0, 123)));

    clock.Set(At(11, 30, 0, 5));
    main->mniEnabledClick(main->mniEnabled);
    EXPECT_TRUE(main->tmrMain->Enabled());
    Tick();
    EXPECT_TRUE(overlay->Visible());
    EXPECT_EQ(main->NextBreakAt(), At(12, 0, 0, 5));
}

TEST_F(Scheduler, AChangeOfTheClockMovesTheNextBreakSoTheTimeLeftStays) {
    constexpr std::int64_t s = 1000, min = 60 * s, h = 60 * min;
    struct Move {
        std::int64_t wall, real; // how far the clock and real time move before the tick
    };
    struct Case {
        const char* what;
        TMenuItem* TfrmMain::*pause; // chosen after the first tick
        bool switchedOff; // "Enabled" is off across the moves: one tick once it is on again
        std::vector<Move> moves;
        TDateTime next;      // after the last tick
        bool breakShown;     // by the last tick
        TDateTime following; // the break after next, by the usual rule
    } cases[] = {
        {"back 6 hours",
         nullptr,
         false,
         {{-6 * h + s, s}},
         At(5, 0, 0, 123),
         false,
         At(6, 0, 0, 123)},
        {"forward 5 hours 30 minutes",
         nullptr,
         false,
         {{5 * h + 30 * min + s, s}},
         At(16, 30, 0, 123),
         false,
         At(17, 0, 0, 123)},
        {"daylight saving ends: back 1 hour, then starts: forward 1 hour",
         nullptr,
         false,
         {{-h + s, s}, {10 * min, 10 * min}, {h + s, s}},
         At(11, 0, 0, 123),
         false,
         At(12, 0, 0, 123)},
        {"daylight saving ends: back 1 hour",
         nullptr,
         false,
         {{-h + s, s}},
         At(10, 0, 0, 123),
         false,
         At(11, 0, 0, 123)},
        {"a pause of 2 hours, then back 3 hours",
         &TfrmMain::mniSleepFor2hours,
         false,
         {{-3 * h + s, s}},
         At(10, 0, 0, 123),
         false,
         At(11, 0, 0, 123)},
        {"sleep: both clocks 8 hours on",
         nullptr,
         false,
         {{8 * h, 8 * h}},
         At(19, 0, 0, 123),
         true,
         At(20, 0, 0, 123)},
        {"2 seconds ahead is no jump",
         nullptr,
         false,
         {{3 * s, s}},
         At(11, 0, 0, 123),
         false,
         At(12, 0, 0, 123)},
        {"2 seconds behind is none either",
         nullptr,
         false,
         {{-s, s}},
         At(11, 0, 0, 123),
         false,
         At(12, 0, 0, 123)},
        {"5 seconds ahead is still none",
         nullptr,
         false,
         {{6 * s, s}},
         At(11, 0, 0, 123),
         false,
         At(12, 0, 0, 123)},
        {"just over 5 seconds ahead is one",
         nullptr,
         false,
         {{6 * s + 1, s}},
         At(11, 0, 5, 124),
         false,
         At(12, 0, 0, 124)},
        {"5 seconds behind is still none",
         nullptr,
         false,
         {{-4 * s, s}},
         At(11, 0, 0, 123),
         false,
         At(12, 0, 0, 123)},
        {"just over 5 seconds behind is one",
         nullptr,
         false,
         {{-4 * s - 1, s}},
         At(10, 59, 55, 122),
         false,
         At(11, 0, 0, 122)},
        {"a correction of a minute back is one",
         nullptr,
         false,
         {{-min + s, s}},
         At(10, 59, 0, 123),
         false,
         At(11, 0, 0, 123)},
        {"back 6 hours while switched off",
         nullptr,
         true,
         {{-6 * h, 0}, {10 * min, 10 * min}},
         At(5, 0, 0, 123),
         false,
         At(6, 0, 0, 123)},
        {"back 6 hours while switched off, and the break fell due in real time",
         nullptr,
         true,
         {{-6 * h, 0}, {h, h}},
         At(6, 0, 0, 123),
         true,
         At(7, 0, 0, 123)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock.Set(At(10, 20, 15, 123));
        overlay->Hide();
        TfrmMain fresh(nullptr);
        fresh.tmrMain->OnTimer = nullptr;
        auto tick = [&] { fresh.tmrMainTimer(fresh.tmrMain); };
        tick();
        ASSERT_EQ(fresh.NextBreakAt(), At(11, 0, 0, 123));
        if (c.pause)
            fresh.mniSleepForPauseClick(fresh.*c.pause);
        if (c.switchedOff)
            fresh.mniEnabledClick(fresh.mniEnabled);
        for (const Move& m : c.moves) {
            clock.AdvanceMs(m.real);
            clock.Jump(m.wall - m.real);
            if (!c.switchedOff)
                tick();
        }
        if (c.switchedOff) {
            fresh.mniEnabledClick(fresh.mniEnabled);
            ASSERT_TRUE(fresh.tmrMain->Enabled());
            tick();
        }
        EXPECT_EQ(fresh.NextBreakAt(), c.next);
        EXPECT_EQ(fresh.trayIcon->Hint(), HintFor(c.next));
        EXPECT_EQ(overlay->Visible(), c.breakShown);

        overlay->Hide();
        clock.Set(IncSecond(c.next, 1));
        tick();
        EXPECT_TRUE(overlay->Visible());
        EXPECT_EQ(fresh.NextBreakAt(), c.following);
        EXPECT_EQ(fresh.trayIcon->Hint(), HintFor(c.following));
    }
}

TEST_F(Scheduler, TakeABreakShowsTheOverlayAndLeavesTheScheduleAlone) {
    Tick();
    const String hint = Hint();
    main->mniTakeABreakClick(main->mniTakeABreak);
    main->mniTakeABreakClick(main->mniTakeABreak);
    EXPECT_TRUE(overlay->Visible());
    EXPECT_EQ(main->NextBreakAt(), At(11, 0, 0, 123));
    EXPECT_EQ(Hint(), hint);
}

TEST_F(Scheduler, TrayMenuHasTheItemsInOrder) {
    struct Row {
        const wchar_t* caption; // nullptr: separator
        int tag;
        bool checked;
        int submenuItems;
    } rows[] = {{L"Take a &Break", 0, false, 0}, {L"Turn on &Screen Saver", 0, false, 0},
                {L"Enabled", 0, true, 0},        {L"Pause for", 0, false, 5},
                {nullptr, 0, false, 0},          {L"&Configure...", 0, false, 0},
                {nullptr, 0, false, 0},          {L"On the Web...", 0, false, 0},
                {L"&About...", 0, false, 0},     {nullptr, 0, false, 0},
                {L"E&xit", 0, false, 0}};
    HMENU menu = main->popMenu->Handle();
    ASSERT_EQ(GetMenuItemCount(menu), static_cast<int>(std::size(rows)));
    for (UINT i = 0; i < std::size(rows); ++i) {
        const UINT state = GetMenuState(menu, i, MF_BYPOSITION);
        if (!rows[i].caption) {
            EXPECT_TRUE(state & MF_SEPARATOR) << i;
            continue;
        }
        wchar_t text[64];
        GetMenuStringW(menu, i, text, 64, MF_BYPOSITION);
        EXPECT_STREQ(text, rows[i].caption);
        EXPECT_EQ((state & MF_CHECKED) != 0, rows[i].checked) << i;
        HMENU sub = GetSubMenu(menu, static_cast<int>(i));
        EXPECT_EQ(sub ? GetMenuItemCount(sub) : 0, rows[i].submenuItems) << i;
    }
    struct Pause {
        const wchar_t* caption;
        int tag;
    } pauses[] = {{L"30 minutes", 30},
                  {L"1 hour", 60},
                  {L"2 hours", 120},
                  {L"3 hours", 180},
                  {L"4 hours", 240}};
    HMENU sub = GetSubMenu(menu, 3);
    for (UINT i = 0; i < std::size(pauses); ++i) {
        wchar_t text[64];
        GetMenuStringW(sub, i, text, 64, MF_BYPOSITION);
        EXPECT_STREQ(text, pauses[i].caption);
        EXPECT_EQ(main->mniSleepFor->Items()[i]->Tag, pauses[i].tag);
    }
}

TEST_F(Scheduler, WebPageAndScreenSaverGoToTheSystem) {
    EXPECT_EQ(TryMultithreadedApartment(), S_OK); // COM waits for the first web page
    std::vector<String> opened;
    main->ShellExecuteProc = [&](HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                                 LPCWSTR directory, INT show) {
        EXPECT_EQ(TryMultithreadedApartment(), RPC_E_CHANGED_MODE); // as the shell asks
        opened.push_back(String(verb) + L" " + file);
        EXPECT_EQ(parameters, nullptr);
        EXPECT_EQ(directory, nullptr);
        EXPECT_EQ(show, SW_SHOWNORMAL);
        return reinterpret_cast<HINSTANCE>(2); // a failure, which is not reported
    };
    main->mniOntheWebClick(main->mniOntheWeb);
    main->mniOntheWebClick(main->mniOntheWeb);
    EXPECT_EQ(opened, std::vector<String>(2, L"OPEN http://tavrin.example.org/tavrin"));
    EXPECT_EQ(TryMultithreadedApartment(), RPC_E_CHANGED_MODE); // held, not undone after each

    int sent = 0;
    main->SendMessageProc = [&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        EXPECT_EQ(hwnd, GetDesktopWindow());
        EXPECT_EQ(msg, static_cast<UINT>(WM_SYSCOMMAND));
        EXPECT_EQ(wParam, static_cast<WPARAM>(SC_SCREENSAVE));
        EXPECT_EQ(lParam, 0);
        ++sent;
        return LRESULT{0};
    };
    main->mniTurnOnScreenSaverClick(main->mniTurnOnScreenSaver);
    EXPECT_EQ(sent, 1);
}

// The tests above replace them: by default they are the system's own.
TEST_F(Scheduler, TheCallsThatLeaveTheProgramAreTheSystemsOwnByDefault) {
    const TfrmMain fresh(nullptr);
    EXPECT_EQ(FunctionIn<HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT)>(
                  fresh.ShellExecuteProc),
              SystemExport(L"shell32.dll", "ShellExecuteW"));
    EXPECT_EQ(FunctionIn<LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM)>(fresh.SendMessageProc),
              SystemExport(L"user32.dll", "SendMessageW"));
    using TStart = bool (*)(const String&, const String&);
    EXPECT_EQ(FunctionIn<TStart>(fresh.StartProgramProc),
              reinterpret_cast<const void*>(&TfrmMain::StartProgram));
    // A copy run as administrator hears the shell's restart only through the system's filter.
    EXPECT_EQ(FunctionIn<BOOL(WINAPI*)(HWND, UINT, DWORD, PCHANGEFILTERSTRUCT)>(
                  fresh.trayIcon->MessageFilter()),
              SystemExport(L"user32.dll", "ChangeWindowMessageFilterEx"));
}

// ---- time away: sleep, a locked session, another session ----------------------------------

namespace {

struct Away : LiveTavrinFixture {
    int shown = 0; // how often the overlay came up
    Away() {
        auto show = overlay->OnShow;
        overlay->OnShow = [this, show](TObject* sender) {
            ++shown;
            show(sender);
        };
    }
    // Real time passes while the program runs: both clocks move, and a tick sees it.
    void Pass(std::int64_t ms) {
        clock.AdvanceMs(ms);
        ASSERT_TRUE(NextTick());
    }
    // Windows may still run the program for a moment after announcing the sleep: a tick comes
    // while "asleep". Waking brings both resume events, as with a user at the machine.
    void Sleep(std::int64_t ms, std::int64_t clockMoved = 0) {
        Power(PBT_APMSUSPEND);
        clock.AdvanceMs(ms);
        clock.Jump(clockMoved);
        ASSERT_TRUE(NextTick());
        Power(PBT_APMRESUMEAUTOMATIC);
        Power(PBT_APMRESUMESUSPEND);
        ASSERT_TRUE(NextTick());
    }
    void BreakNow() { // the first break falls due and comes up
        clock.Set(At(11, 0, 1, 123));
        ASSERT_TRUE(NextTick());
        ASSERT_TRUE(overlay->Visible());
    }
};

constexpr std::int64_t Min = 60'000, Hour = 60 * Min;

struct AwayCase {
    const char* what;
    bool aligned; // else every 45 minutes
    void (*run)(Away&);
    int shown;    // breaks shown in all
    bool upAtEnd; // the overlay
    TDateTime next;
};

std::ostream& operator<<(std::ostream& out, const AwayCase& c) {
    return out << c.what;
}

const AwayCase AwayCases[] = {
    {"a sleep across a break time", true, [](Away& t) { t.Sleep(2 * Hour + 10 * Min); }, 0, false,
     At(13, 0, 0, 123)}, // woke 12:30:15.123
    {"a sleep across a break time, not aligned", false, [](Away& t) { t.Sleep(2 * Hour); }, 0,
     false, At(13, 5, 15, 123)}, // woke 12:20:15.123, 45 minutes on
    {"a sleep with no break due", true, [](Away& t) { t.Sleep(30 * Min); }, 0, false,
     At(11, 0, 0, 123)},
    {"a sleep with the overlay up, waiting for the button", true,
     [](Away& t) {
         t.BreakNow();
         t.Sleep(20 * Min);
     },
     1, false, At(12, 0, 0, 123)},
    {"a lock across a break time", true,
     [](Away& t) {
         Session(WTS_SESSION_LOCK);
         t.Pass(Hour + 10 * Min); // due at 11:00 while locked
         t.Pass(1000);
         Session(WTS_SESSION_UNLOCK);
         ASSERT_TRUE(t.NextTick());
     },
     0, false, At(12, 0, 0, 123)}, // unlocked 11:30:16.123
    {"a short lock", true,
     [](Away& t) {
         Session(WTS_SESSION_LOCK);
         t.Pass(5 * Min);
         Session(WTS_SESSION_UNLOCK);
         ASSERT_TRUE(t.NextTick());
     },
     0, false, At(11, 0, 0, 123)},
    {"a lock with the overlay up", true,
     [](Away& t) {
         t.BreakNow();
         Session(WTS_SESSION_LOCK);
         t.Pass(10 * Min);
         Session(WTS_SESSION_UNLOCK);
         ASSERT_TRUE(t.NextTick());
     },
     1, false, At(12, 0, 0, 123)},
    {"switched to another user and back", true,
     [](Away& t) {
         Session(WTS_SESSION_LOCK);
         Session(WTS_CONSOLE_DISCONNECT);
         t.Pass(Hour + 10 * Min);
         Session(WTS_CONSOLE_CONNECT); // connected again, but still locked: no break
         t.Pass(1000);
         Session(WTS_SESSION_UNLOCK);
         ASSERT_TRUE(t.NextTick());
     },
     0, false, At(12, 0, 0, 123)},
    {"a remote session cut off and taken up again", true,
     [](Away& t) {
         Session(WTS_REMOTE_DISCONNECT);
         t.Pass(Hour + 10 * Min);
         Session(WTS_REMOTE_CONNECT);
         ASSERT_TRUE(t.NextTick());
     },
     0, false, At(12, 0, 0, 123)},
    {"a sleep of 8 hours that wakes 3 time zones east", true,
     [](Away& t) { t.Sleep(8 * Hour, 3 * Hour); }, 0, false,
     At(22, 0, 0, 123)}, // woke 21:20:15.123 by the new clock
    {"a short sleep that wakes 6 time zones west", true,
     [](Away& t) { t.Sleep(10 * Min, -6 * Hour); }, 0, false,
     At(5, 0, 0, 123)}, // the time left stays: no break fell due
    // No tick ran while it slept: the wake is the first to see the new clock, and the first tick
    // after it must not move the break again.
    {"a short sleep that wakes 3 time zones east, before any tick", true,
     [](Away& t) {
         Power(PBT_APMSUSPEND);
         t.clock.AdvanceMs(10 * Min);
         t.clock.Jump(3 * Hour);
         Power(PBT_APMRESUMEAUTOMATIC);
         Power(PBT_APMRESUMESUSPEND);
         ASSERT_TRUE(t.NextTick());
     },
     0, false, At(14, 0, 0, 123)}, // woke 13:30:15.123: 29:45 left, as when it went to sleep
    {"another session locked", true,
     [](Away& t) {
         Session(WTS_SESSION_LOCK, ThisSession() + 1); // news of a session not ours
         t.Pass(Hour + 10 * Min);
     },
     1, true, At(12, 0, 0, 123)}, // due at 11:00, shown at 11:30:15.123
    // Windows may bring the system back from a sleep it forced (a battery running out) with the
    // critical resume alone, having announced no sleep.
    {"a forced sleep, woken by the critical resume alone", true,
     [](Away& t) {
         t.clock.AdvanceMs(2 * Hour);
         Power(PBT_APMRESUMECRITICAL);
         ASSERT_TRUE(t.NextTick());
     },
     0, false, At(13, 0, 0, 123)}, // woke 12:20:15.123
    {"a sleep announced, woken by the critical resume", true,
     [](Away& t) {
         Power(PBT_APMSUSPEND);
         t.clock.AdvanceMs(2 * Hour);
         ASSERT_TRUE(t.NextTick());
         Power(PBT_APMRESUMECRITICAL);
         ASSERT_TRUE(t.NextTick());
     },
     0, false, At(13, 0, 0, 123)},
    {"woken while still locked", true,
     [](Away& t) {
         Session(WTS_SESSION_LOCK);
         t.Sleep(2 * Hour); // woke 12:20:15.123, the lock screen up
         t.Pass(50 * Min);  // 13:10:15.123: what would have been the next break
         Session(WTS_SESSION_UNLOCK);
         ASSERT_TRUE(t.NextTick());
     },
     0, false, At(14, 0, 0, 123)},
    {"\"Enabled\" off during a sleep, on again later", true,
     [](Away& t) {
         t.main->mniEnabledClick(t.main->mniEnabled);
         t.clock.AdvanceMs(1000);
         Power(PBT_APMSUSPEND);
         t.clock.AdvanceMs(2 * Hour);
         Power(PBT_APMRESUMEAUTOMATIC);
         EXPECT_EQ(t.main->NextBreakAt(), At(11, 0, 0, 123)); // switched off: untouched
         EXPECT_EQ(t.Hint(), t.HintFor(At(11, 0, 0, 123)));
         EXPECT_EQ(t.shown, 0);
         t.main->mniEnabledClick(t.main->mniEnabled); // its break is due, as after any pause
         ASSERT_TRUE(t.NextTick());
     },
     1, true, At(13, 0, 0, 123)}, // on again at 12:20:16.123
};

struct TimeAway : Away, testing::WithParamInterface<AwayCase> {};

} // namespace

TEST_P(TimeAway, CountsAsABreak) {
    const AwayCase& c = GetParam();
    if (!c.aligned) {
        Options().chkBreakOnTheHour->SetChecked(false);
        Options().spnBreakEveryMinutes->SetValue(45);
    }
    ASSERT_TRUE(FirstTickDone());
    ASSERT_EQ(main->NextBreakAt(), c.aligned ? At(11, 0, 0, 123) : At(11, 5, 15, 123));
    c.run(*this);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(overlay->Visible(), c.upAtEnd);
    EXPECT_EQ(main->NextBreakAt(), c.next);
    EXPECT_EQ(Hint(), HintFor(c.next));
}

INSTANTIATE_TEST_SUITE_P(Table, TimeAway, testing::ValuesIn(AwayCases));

namespace {

// The session and sleep registrations as Windows takes them, written from Microsoft's
// documentation of WTSRegisterSessionNotification and RegisterSuspendResumeNotification: called
// before the session services are ready, the registration fails with RPC_S_INVALID_BINDING; the
// session's news reach only the windows registered for them; each registration is given up
// before its window goes. Wine 8 takes every registration and sends no news at all.
struct Registrations {
    int failures = 0; // the first so many session registrations fail
    int tries = 0;
    std::vector<std::pair<HWND, DWORD>> session, power; // window and flags, as registered
    std::vector<std::pair<HWND, bool>> sessionUndone;   // window, and whether it still existed
    std::vector<HANDLE> powerUndone;
    static inline const HANDLE PowerRegistration = reinterpret_cast<HANDLE>(0x5150);

    HWND watched = nullptr;          // a window whose life at the power undo is noted
    bool watchedAtPowerUndo = false; // it still existed then

    // The calls are plain functions: they reach the registrations given last, which they keep
    // alive as long as a component may still call them.
    static TSystemEventCalls Calls(const std::shared_ptr<Registrations>& r) {
        Current() = r;
        return {
            .RegisterSession = RegisterSession,
            .UnregisterSession = UnregisterSession,
            .RegisterSuspendResume = RegisterSuspendResume,
            .UnregisterSuspendResume = UnregisterSuspendResume,
        };
    }
    static std::shared_ptr<Registrations>& Current() {
        static std::shared_ptr<Registrations> current;
        return current;
    }
    static BOOL WINAPI RegisterSession(HWND window, DWORD flags) {
        Registrations& r = *Current();
        ++r.tries;
        if (r.tries <= r.failures) {
            SetLastError(RPC_S_INVALID_BINDING);
            return FALSE;
        }
        r.session.push_back({window, flags});
        return TRUE;
    }
    static BOOL WINAPI UnregisterSession(HWND window) {
        Current()->sessionUndone.push_back({window, IsWindow(window) != FALSE});
        return TRUE;
    }
    static HANDLE WINAPI RegisterSuspendResume(HANDLE recipient, DWORD flags) {
        Current()->power.push_back({static_cast<HWND>(recipient), flags});
        return PowerRegistration;
    }
    static BOOL WINAPI UnregisterSuspendResume(HANDLE registration) {
        Registrations& r = *Current();
        r.powerUndone.push_back(registration);
        r.watchedAtPowerUndo = r.watched && IsWindow(r.watched);
        return TRUE;
    }
    // What the system sends of a session change: to the registered windows alone.
    void Session(WPARAM change) const {
        for (const auto& [window, flags] : session)
            SendMessageW(window, WM_WTSSESSION_CHANGE, change, ThisSession());
    }
};

struct Registration : Away, testing::WithParamInterface<int> {};

} // namespace

// At log-on Tavrin may start before the session services: its registration is tried again on a
// timer in the message loop until it holds, and a lock after that still counts as a break. Both
// registrations name the listening window and are undone at exit while it still exists.
TEST_P(Registration, IsTriedUntilItHoldsAndUndoneAtExit) {
    const int failures = GetParam();
    auto registrations = std::make_shared<Registrations>();
    registrations->failures = failures;
    // Before the message loop first turns, when the component registers.
    main->sysEvents->Calls = Registrations::Calls(registrations);
    const HWND listener = main->sysEvents->Handle();
    ASSERT_TRUE(FirstTickDone());
    ASSERT_TRUE(PumpUntil([&] { return !registrations->session.empty(); }))
        << registrations->tries << " tries";
    EXPECT_EQ(registrations->tries, failures + 1);
    using Made = std::vector<std::pair<HWND, DWORD>>;
    EXPECT_EQ(registrations->session, (Made{{listener, NOTIFY_FOR_THIS_SESSION}}));
    EXPECT_EQ(registrations->power, (Made{{listener, DEVICE_NOTIFY_WINDOW_HANDLE}}));
    // Once it holds it is not asked for again: the retry ticks with the main timer.
    ASSERT_TRUE(NextTick());
    ASSERT_TRUE(NextTick());
    EXPECT_EQ(registrations->tries, failures + 1);

    ASSERT_EQ(main->NextBreakAt(), At(11, 0, 0, 123));
    registrations->Session(WTS_SESSION_LOCK);
    Pass(Hour + 10 * Min); // due at 11:00 while locked
    Pass(1000);
    registrations->Session(WTS_SESSION_UNLOCK);
    ASSERT_TRUE(NextTick());
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(main->NextBreakAt(), At(12, 0, 0, 123)); // unlocked 11:30:16.123

    // Exit.
    delete overlay;
    overlay = nullptr;
    frmBackground = nullptr;
    delete main;
    main = nullptr;
    frmMain = nullptr;
    EXPECT_EQ(registrations->sessionUndone, (std::vector<std::pair<HWND, bool>>{{listener, true}}));
    EXPECT_EQ(registrations->powerUndone, std::vector<HANDLE>{Registrations::PowerRegistration});
}

INSTANTIATE_TEST_SUITE_P(Failures, Registration, testing::Values(0, 2));

// The session's calls are the system's own, looked up on the loop's first idle turn: their
// library is not loaded before the program first waits for input.
TEST(SystemEvents, SessionCallsAreTheSystemsOwnFromTheFirstIdleTurn) {
    TSystemEvents events(nullptr);
    EXPECT_FALSE(events.Calls.RegisterSession);
    Pump();
    const HMODULE wtsapi = GetModuleHandleW(L"wtsapi32.dll");
    ASSERT_TRUE(wtsapi);
    EXPECT_EQ(reinterpret_cast<void*>(events.Calls.RegisterSession),
              reinterpret_cast<void*>(GetProcAddress(wtsapi, "WTSRegisterSessionNotification")));
    EXPECT_EQ(reinterpret_cast<void*>(events.Calls.UnregisterSession),
              reinterpret_cast<void*>(GetProcAddress(wtsapi, "WTSUnRegisterSessionNotification")));
}

// ---- the tray icon and the shell ------------------------------------------------------------

// The primary monitor's scale changes while Tavrin runs, and Explorer says it restarted though it
// kept the icon; later it really restarts. Windows tells no hidden window of the new scale (no
// WM_DPICHANGED here), and Wine never changes it: the primary monitor's DPI comes through the
// tray's seam. After each, the icon at the new size, a new hint and version 4 reach the shell.
TEST_F(Scheduler, TheTrayIconFollowsTheShellThroughARebroadcastAndARestart) {
    TShellStandIn shell;
    int primaryDpi = SystemDpi();
    const TIconInStandIn inTheStandIn(*main->trayIcon, shell, &primaryDpi);
    Tick();
    const HWND tray = main->trayIcon->Handle();
    ASSERT_TRUE(shell.Find(tray));
    ASSERT_EQ(shell.Find(tray)->ShownHint(), HintFor(At(11, 0, 0, 123)));
    const int from = SystemDpi(), other = from == 144 ? 192 : 144;
    const struct Case {
        const char* what;
        bool kept;
        int dpi;
    } cases[] = {
        {"a new scale", true, other},
        {"a restart", false, from},
    };
    for (const Case& c : cases) {
        const size_t calls = shell.Calls.size();
        primaryDpi = c.dpi;
        shell.Restart(c.kept);
        ASSERT_TRUE(shell.Find(tray)) << c.what;
        EXPECT_TRUE(shell.VersionAskedSince(calls)) << c.what;
        EXPECT_EQ(shell.Find(tray)->version, static_cast<UINT>(NOTIFYICON_VERSION_4)) << c.what;
        EXPECT_EQ(main->trayIcon->Version(), static_cast<UINT>(NOTIFYICON_VERSION_4)) << c.what;
        EXPECT_EQ(shell.Find(tray)->icon, Application->Icon(SystemMetricForDpi(SM_CXSMICON, c.dpi)))
            << c.what;
        // A pause chosen from the menu, opened as version 4 reports the click.
        ASSERT_EQ(main->trayIcon->Version(), static_cast<UINT>(NOTIFYICON_VERSION_4)) << c.what;
        const TDateTime before = main->NextBreakAt();
        ChooseFromTrayMenu(L"p1");
        Pump();
        ASSERT_EQ(main->NextBreakAt(), IncMinute(before, 60)) << c.what;
        ASSERT_TRUE(shell.Find(tray)) << c.what;
        EXPECT_EQ(shell.Find(tray)->ShownHint(), HintFor(main->NextBreakAt())) << c.what;
    }
}

TEST_F(Scheduler, EveryTrayCommandIsChosenByItsLetterOnceTheMenuIsOpen) {
    Tick();
    int screenSavers = 0, webPages = 0, closes = 0;
    main->SendMessageProc = [&](HWND, UINT, WPARAM wParam, LPARAM) {
        screenSavers += wParam == SC_SCREENSAVE;
        return LRESULT{0};
    };
    main->ShellExecuteProc = [&](HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) {
        ++webPages;
        return reinterpret_cast<HINSTANCE>(33);
    };
    main->OnClose = [&](TObject*, TCloseAction& action) {
        ++closes;
        action = caNone;
    };
    const TDateTime next = main->NextBreakAt();
    // A key the menu does not take leaves it open: closed here, the row fails instead of hanging.
    TTimer guard(nullptr, 2000, true);
    guard.OnTimer = [](TObject*) {
        if (!OurVisibleWindows(L"#32768").empty())
            EndMenu();
    };
    const struct Row {
        const wchar_t* keys; // the letter, and in the submenu the next one
        std::function<bool()> done;
    } rows[] = {
        {L"b", [&] { return overlay->Visible(); }},
        {L"s", [&] { return screenSavers == 1; }},
        {L"e", [&] { return !main->mniEnabled->Checked() && !main->tmrMain->Enabled(); }},
        {L"e", [&] { return main->mniEnabled->Checked() && main->tmrMain->Enabled(); }},
        {L"p1", [&] { return main->NextBreakAt() == IncMinute(next, 60); }},
        {L"p2", [&] { return main->NextBreakAt() == IncMinute(next, 180); }},
        {L"p4", [&] { return main->NextBreakAt() == IncMinute(next, 420); }},
        {L"o", [&] { return webPages == 1; }},
        {L"x", [&] { return closes == 1; }},
    };
    for (const Row& row : rows) {
        ChooseFromTrayMenu(row.keys);
        Pump();
        EXPECT_TRUE(row.done()) << std::string(row.keys, row.keys + wcslen(row.keys));
        EXPECT_TRUE(OurVisibleWindows(L"#32768").empty()); // the menu closed with the command
    }
    // The two that open a window: it comes up, and Esc closes it again.
    for (const wchar_t* key : {L"c", L"a"}) {
        String opened;
        Script script;
        script.steps = {[&] {
            for (TForm* form : Screen->Forms())
                if (form->Modal() && form->Visible()) {
                    opened = form->Caption();
                    PostMessageW(form->Handle(), WM_COMMAND, IDCANCEL, 0);
                    return true;
                }
            return false;
        }};
        ChooseFromTrayMenu(key);
        EXPECT_EQ(opened, *key == L'c' ? Texts::OptionsCaption : Texts::AboutCaption);
    }
}

// TrackPopupMenu's remarks ask two things of a notification icon's menu, which Wine forgives: its
// owner in the foreground as it opens, or a click elsewhere does not close it, and a message
// posted to the owner after it, or the next opening vanishes at once. Through the real loop, in
// Windows' notification area and foreground lock: the user works in another program, right-clicks
// Tavrin's icon (the shell lets Tavrin take the foreground) and clicks elsewhere; then opens the
// menu again and switches reminders off by the letter, and once more on.
TEST_F(Scheduler, TheTrayMenuClosesOnAClickElsewhereAndOpensAgainAtOnce) {
    Tick();
    TShellStandIn shell;
    const TIconInStandIn inTheStandIn(*main->trayIcon, shell);
    const HWND tray = main->trayIcon->Handle();
    ASSERT_TRUE(shell.Find(tray));
    TForegroundStandIn foreground;
    const TMenuStandIn rules(*main->popMenu);
    ASSERT_TRUE(rules.Hooked());
    const OtherProgram other;
    foreground.UserClicks(other.Window());
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == other.Window(); }));
    const POINT anchor{Screen->Width() * 3 / 4, Screen->Height() * 3 / 4};
    enum TThen { ClickElsewhere, ChooseEnabled };
    const struct Row {
        const char* what;
        TThen then;
        bool enabledAfter;
    } rows[] = {
        {"a click elsewhere", ClickElsewhere, true},
        {"\"Enabled\" by its letter", ChooseEnabled, false},
        {"\"Enabled\" again", ChooseEnabled, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Script script;
        script.steps = {
            [&] {
                const std::vector<HWND> menus = OurVisibleWindows(L"#32768");
                if (menus.empty())
                    return false;
                if (row.then == ChooseEnabled) {
                    PostMessageW(tray, WM_CHAR, L'e', 0);
                    return true;
                }
                // Left of and above the menu, on the other program's window: the press and the
                // release, as the menu's capture gets them, in screen coordinates.
                RECT r{};
                GetWindowRect(menus.front(), &r);
                const LPARAM at = MAKELPARAM(r.left / 2, r.top / 2);
                PostMessageW(menus.front(), WM_LBUTTONDOWN, MK_LBUTTON, at);
                PostMessageW(menus.front(), WM_LBUTTONUP, 0, at);
                return true;
            },
            [&] { return OurVisibleWindows(L"#32768").empty(); },
        };
        foreground.UserChoosesIconOf(GetCurrentThreadId());
        shell.RightClick(tray, anchor);
        EXPECT_TRUE(PumpUntil([&] { return script.Done(); })) << "stuck at step " << script.next;
        EXPECT_EQ(main->mniEnabled->Checked(), row.enabledAfter);
    }
    ASSERT_EQ(rules.Openings.size(), std::size(rows));
    for (const TMenuStandIn::TOpening& opening : rules.Openings) {
        EXPECT_TRUE(opening.ownerInFront);
        EXPECT_FALSE(opening.vanished);
    }
    EXPECT_EQ(rules.ClicksIgnored, 0);
}

// "30 minutes" and "3 hours" share their first letter and have no marked one: the menu asks its
// owner (WM_MENUCHAR), and the answer selects the next of them after the highlighted row, from
// the first row, which opening the submenu highlights; Enter chooses. Wine's menus ignore
// MNC_SELECT, which Windows documents ("select the item specified in the low-order word"), so
// this test applies that answer as Windows does, with the arrow keys in the real menu.
TEST_F(Scheduler, TheFirstLetterMovesBetweenThePausesThatShareItAndEnterAddsTheOneChosen) {
    Tick();
    HWND tray = main->trayIcon->Handle();
    const auto highlighted = [](HMENU menu) {
        for (int i = 0; i < GetMenuItemCount(menu); ++i)
            if (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_HILITE)
                return i;
        return -1;
    };
    const struct Row {
        int presses; // of "3"
        UINT chosen; // the row that Enter chooses
        int minutes;
    } rows[] = {{1, 3, 180}, {2, 0, 30}, {3, 3, 180}};
    ASSERT_EQ(main->trayIcon->Version(), static_cast<UINT>(NOTIFYICON_VERSION_4)); // names anchors
    const POINT away{Screen->Width() / 8, Screen->Height() / 8};
    SetCursorPos(Screen->Width() - 1, Screen->Height() - 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.presses);
        const TDateTime next = main->NextBreakAt();
        const auto pauses = OpenPauseSubmenu;
        Script script;
        // Open: the submenu shows with its first row highlighted.
        script.steps.push_back([&] { return pauses() && highlighted(pauses()) == 0; });
        auto target = std::make_shared<int>(0);
        for (int i = 0; i < row.presses; ++i) {
            // The key, as the menu asks its owner about it, and the answer carried out.
            script.steps.push_back([&, target] {
                const LRESULT answer = SendMessageW(tray, WM_MENUCHAR, MAKEWPARAM(L'3', MF_POPUP),
                                                    reinterpret_cast<LPARAM>(pauses()));
                EXPECT_EQ(HIWORD(answer), MNC_SELECT);
                const int from = highlighted(pauses());
                *target = LOWORD(answer);
                for (int step = from; step != *target; step += *target > from ? 1 : -1)
                    PressKey(tray, *target > from ? VK_DOWN : VK_UP);
                return true;
            });
            script.steps.push_back([&, target] { return highlighted(pauses()) == *target; });
        }
        script.steps.push_back([&] {
            EXPECT_EQ(static_cast<UINT>(highlighted(pauses())), row.chosen);
            PressKey(tray, VK_RETURN);
            return true;
        });
        // The menu opens away from the pointer: a menu window that appears under it hears of the
        // mouse there (Wine's X11 driver reports the pointer's entry as a move) and drops the
        // submenu's highlight, sooner or later than the key.
        ChooseFromTrayMenu(L"p", away);
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(main->NextBreakAt(), IncMinute(next, row.minutes));
        EXPECT_TRUE(OurVisibleWindows(L"#32768").empty());
    }
}

TEST_F(Scheduler, TheOverlayIsNamedAfterTheLiveMessageAtEveryShow) {
    Tick();
    auto name = [&] {
        wchar_t text[256] = L"";
        SendMessageW(overlay->Handle(), WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
        return String(text);
    };
    const struct Row {
        const char* how;
        String message;
        std::function<void()> show;
    } rows[] = {
        {"take a break", Texts::DefaultMessage, [&] { ChooseFromTrayMenu(L'b'); }},
        {"again while shown", L"Stretch \u2014 \u6df1\u547c\u5438 \U0001F9D8",
         [&] { ChooseFromTrayMenu(L'b'); }},
        {"the schedule, after a hide", L"Back at it",
         [&] {
             overlay->Close();
             clock.Set(IncSecond(main->NextBreakAt(), 1));
             Tick();
         }},
    };
    for (const Row& row : rows) {
        Options().edtMessage->SetText(row.message);
        row.show();
        ASSERT_TRUE(overlay->Visible()) << row.how;
        EXPECT_EQ(name(), row.message) << row.how;
        EXPECT_EQ(overlay->pnlInfo->Caption(), row.message) << row.how;
    }
}

// ---- the screen saver command, by what Windows has chosen ----------------------------------

namespace {

constexpr const wchar_t* DesktopPolicyKey =
    L"Software\\Policies\\Microsoft\\Windows\\Control Panel\\Desktop";

// A text value of the current user's as the test sets it (nullptr: absent); what was there
// before, and whether its key was, comes back.
class UserValue {
public:
    UserValue(const wchar_t* key, const wchar_t* name) : FKey(key), FName(name) {
        HKEY opened = nullptr;
        FKeyExisted = RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened) == ERROR_SUCCESS;
        if (opened)
            RegCloseKey(opened);
        wchar_t text[512] = L"";
        DWORD size = sizeof(text);
        FHad = RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, text, &size) ==
               ERROR_SUCCESS;
        FOld = text;
    }
    ~UserValue() {
        Set(FHad ? FOld.c_str() : nullptr);
        if (!FKeyExisted)
            RegDeleteKeyW(HKEY_CURRENT_USER, FKey); // only once it holds nothing
    }
    UserValue(const UserValue&) = delete;
    UserValue& operator=(const UserValue&) = delete;
    void Set(const wchar_t* text) const {
        if (!text) {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, FKey, FName);
            return;
        }
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, FKey, FName, REG_SZ, text,
                                  static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

private:
    const wchar_t* FKey;
    const wchar_t* FName;
    bool FKeyExisted = false;
    bool FHad = false;
    String FOld;
};

} // namespace

TEST_F(Scheduler, TheScreenSaverCommandDarkensTheScreenWhereNoScreenSaverIsChosen) {
    Tick();
    const UserValue chosen(DesktopKey, L"SCRNSAVE.EXE");
    const UserValue forced(DesktopPolicyKey, L"SCRNSAVE.EXE");
    const UserValue allowed(DesktopPolicyKey, L"ScreenSaveActive");
    int commands = 0;
    main->SendMessageProc = [&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        commands += hwnd == GetDesktopWindow() && msg == WM_SYSCOMMAND && wParam == SC_SCREENSAVE &&
                    lParam == 0;
        return LRESULT{0};
    };
    std::vector<String> started;
    main->StartProgramProc = [&](const String& path, const String& parameters) {
        started.push_back(path + L" " + parameters);
        return true;
    };
    const String blank = SystemFolderPath() + L"\\scrnsave.scr /s";
    const struct Row {
        const char* what;
        const wchar_t *user, *policySaver, *policyActive; // nullptr: no such value
        bool startsBlank;
    } rows[] = {
        {"none chosen, as Windows comes", nullptr, nullptr, nullptr, true},
        {"the choice left empty", L"", nullptr, nullptr, true},
        {"none chosen, screen savers allowed by policy", nullptr, nullptr, L"1", true},
        {"one chosen", L"C:\\Windows\\system32\\Mystify.scr", nullptr, nullptr, false},
        {"one forced by policy", nullptr, L"C:\\Windows\\system32\\Bubbles.scr", nullptr, false},
        {"screen savers turned off by policy", nullptr, nullptr, L"0", false},
    };
    for (const Row& row : rows) {
        chosen.Set(row.user);
        forced.Set(row.policySaver);
        allowed.Set(row.policyActive);
        commands = 0;
        started.clear();
        ChooseFromTrayMenu(L's');           // "Turn on &Screen Saver"
        EXPECT_EQ(commands, 1) << row.what; // the command goes as ever
        EXPECT_EQ(started, row.startsBlank ? std::vector<String>{blank} : std::vector<String>{})
            << row.what;
    }
}

// Wine has no blank screen saver: the command then starts nothing and says nothing.
TEST_F(Scheduler, WithoutTheBlankScreenSaverTheCommandDoesNothingMore) {
    Tick();
    const UserValue chosen(DesktopKey, L"SCRNSAVE.EXE");
    const UserValue allowed(DesktopPolicyKey, L"ScreenSaveActive");
    chosen.Set(nullptr);
    allowed.Set(nullptr);
    const String blank = SystemFolderPath() + L"\\scrnsave.scr";
    ASSERT_EQ(GetFileAttributesW(blank.c_str()), INVALID_FILE_ATTRIBUTES);
    main->SendMessageProc = [](HWND, UINT, WPARAM, LPARAM) { return LRESULT{0}; };
    int tried = 0;
    main->StartProgramProc = [&](const String& path, const String& parameters) {
        ++tried;
        return TfrmMain::StartProgram(path, parameters);
    };
    MessageBoxRecorder boxes;
    ChooseFromTrayMenu(L's');
    EXPECT_EQ(tried, 1);
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_FALSE(TfrmMain::StartProgram(blank, L"/s"));
}

// ---- the main block's loop ------------------------------------------------------------------

namespace {

// Tavrin's application, for a test that runs it as the main block does; the forms that a failed
// run left go while it is still the current one.
struct OwnApplication {
    TApplication app;
    TApplication* saved = Application;
    OwnApplication() { Application = &app; }
    ~OwnApplication() {
        app.DestroyComponents();
        Application = saved;
        frmMain = nullptr;
        frmBackground = nullptr;
    }
};

// Starts `own` as the main block does, with the tray icon taken out of Wine's notification area
// into `shell`'s, which must outlive the forms: they tell it at their end.
TTrayIcon& StartAsTheMainBlock(OwnApplication& own, TShellStandIn& shell) {
    own.app.Initialize();
    own.app.ShowMainForm = false;
    own.app.SetTitle(L"Tavrin");
    own.app.CreateForm(frmMain);
    own.app.CreateForm(frmBackground);
    TTrayIcon& icon = *frmMain->trayIcon;
    icon.SetVisible(false);
    icon.ShellNotifyIcon = shell.Seam();
    icon.SetVisible(true);
    return icon;
}

} // namespace

// "Exit" from the tray menu while a modal window is open ends the application's loop as from an
// idle tray: the modal loop gives way, the forms go, and the shell is told to drop the icon. The
// whole program's exit code is tested on Tavrin.exe; Wine's notification area drops a dead
// program's icon by itself, so only the shell's side of the seam shows that Tavrin did.
TEST(MainBlock, ExitWhileAModalWindowIsOpenLeavesNoWindowAndNoTrayIcon) {
    namespace fs = std::filesystem;
    const fs::path ini(TfrmMain::SettingsFileName());
    const struct Case {
        const char* what;
        wchar_t command;  // opens it from the tray menu
        bool refusedSave; // OK in the dialog, where the settings cannot be written
        String modalClass, modalCaption;
    } cases[] = {
        {"the options dialog", L'c', false, L"TavrinForm", Texts::OptionsCaption},
        {"the About box", L'a', false, L"TavrinForm", Texts::AboutCaption},
        {"the error box of a refused save", L'c', true, L"#32770", L"Tavrin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove_all(ini, ignored);
        if (c.refusedSave)
            fs::create_directory(ini); // a folder where the file goes
        FakeClock clock{At(10, 20, 15, 123)};
        TShellStandIn shell; // outlives the forms, which tell it at their end
        // An application of its own, run as the main block runs it; its real message boxes show.
        OwnApplication own;
        TApplication& app = own.app;
        TTrayIcon& icon = StartAsTheMainBlock(own, shell);
        const HWND tray = icon.Handle(), mainWindow = frmMain->Handle();
        ASSERT_TRUE(shell.Find(tray));

        HWND modal = nullptr;
        Script script;
        script.steps = {
            [&] {
                QueueChooseFromTrayMenu(icon, c.command);
                return true;
            },
            [&] {
                if (!c.refusedSave)
                    return true;
                TfrmOptions& options = *frmMain->Options();
                if (!options.Visible())
                    return false;
                PostMessageW(options.btnOK->Handle(), BM_CLICK, 0, 0);
                return true;
            },
            [&] {
                modal = Screen->ModalWindow();
                if (!modal || ClassOf(modal) != c.modalClass || TextOf(modal) != c.modalCaption)
                    return false;
                QueueChooseFromTrayMenu(icon, L'x'); // "E&xit"
                return true;
            },
        };
        app.Run();
        EXPECT_TRUE(script.Done()) << "stuck at step " << script.next;
        EXPECT_FALSE(IsWindow(modal));
        EXPECT_FALSE(IsWindow(mainWindow)); // the forms went with the loop
        EXPECT_TRUE(TopLevelWindows(GetCurrentProcessId(), true).empty());
        ASSERT_FALSE(shell.Calls.empty());
        EXPECT_EQ(shell.Calls.back(), static_cast<DWORD>(NIM_DELETE));
        EXPECT_TRUE(shell.Icons.empty());
        fs::remove_all(ini, ignored);
    }
}

// taskkill without /f sends WM_CLOSE to each top-level window of the program; another program's
// close to the overlay (UI Automation, a voice command, a script, Task View) is meant for the
// break alone. A close to a hidden window, or to all of them, ends Tavrin as "Exit" does: the
// loop ends, the shell is told to drop the icon, and the session and sleep registrations are
// undone while the window they name still exists. Alt+F4 on the overlay, and a close from outside
// to it, end the break alone.
// The session's end and an installer's Restart Manager ask every top-level window with
// WM_QUERYENDSESSION, from another thread of the system, and then tell it with WM_ENDSESSION
// ("Guidelines for Applications" in the Restart Manager documentation; WM_QUERYENDSESSION and
// WM_ENDSESSION on Microsoft Learn): each answers at once, and the program ends without waiting
// for the WM_CLOSE that a program which ignores them gets after a while.
TEST(MainBlock, ACloseFromOutsideOrTheSessionsEndEndsItAsExitDoes) {
    using namespace std::chrono;
    enum TDelivery { Posted, ToEveryWindow, SessionEnd };
    const struct Case {
        const char* what;
        std::function<HWND()> window; // once the loop runs
        TDelivery delivery;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool ends;
    } cases[] = {
        {"the application's window", [] { return Application->Handle(); }, Posted, WM_CLOSE, 0, 0,
         true},
        {"the hidden main window", [] { return frmMain->Handle(); }, Posted, WM_CLOSE, 0, 0, true},
        {"the tray icon's window", [] { return frmMain->trayIcon->Handle(); }, Posted, WM_CLOSE, 0,
         0, true},
        {"the timers' window", [] { return Application->TimerHub().Handle(); }, Posted, WM_CLOSE, 0,
         0, true},
        {"every window, as taskkill does, during a break",
         [] {
             frmMain->ShowBreakScreen();
             return HWND{};
         },
         ToEveryWindow, WM_CLOSE, 0, 0, true},
        {"the overlay, up for a break",
         [] {
             frmMain->ShowBreakScreen();
             return frmBackground->Handle();
         },
         Posted, WM_CLOSE, 0, 0, false},
        {"Alt+F4 on the overlay",
         [] {
             frmMain->ShowBreakScreen();
             return frmBackground->Handle();
         },
         Posted, WM_SYSCOMMAND, SC_CLOSE, 0, false},
        {"the Restart Manager, during a break",
         [] {
             frmMain->ShowBreakScreen();
             return HWND{};
         },
         SessionEnd, 0, TRUE, ENDSESSION_CLOSEAPP, true},
        {"a log-off", [] { return HWND{}; }, SessionEnd, 0, TRUE,
         static_cast<LPARAM>(ENDSESSION_LOGOFF), true},
        {"a shutdown", [] { return HWND{}; }, SessionEnd, 0, TRUE, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(TfrmMain::SettingsFileName()), ignored);
        FakeClock clock{At(10, 20, 15, 123)};
        TShellStandIn shell; // outlives the forms, which tell it at their end
        auto registrations = std::make_shared<Registrations>();
        OwnApplication own;
        TApplication& app = own.app;
        TTrayIcon& icon = StartAsTheMainBlock(own, shell);
        const HWND tray = icon.Handle(), mainWindow = frmMain->Handle();
        ASSERT_TRUE(shell.Find(tray));
        // Before the loop first turns, when the component registers.
        const HWND listener = frmMain->sysEvents->Handle();
        registrations->watched = listener;
        frmMain->sysEvents->Calls = Registrations::Calls(registrations);

        bool overlayUpAfter = true, endedAfter = true;
        // The system's side of the session's end: every answer, and whether each was in time.
        std::vector<LRESULT> answers;
        std::atomic<bool> told{false};
        std::thread system;
        Script script;
        script.steps = {
            [&] {
                if (registrations->session.empty() || registrations->power.empty())
                    return false;
                const HWND window = c.window();
                std::vector<HWND> windows = TopLevelWindows(GetCurrentProcessId(), false);
                if (c.delivery == Posted)
                    PostMessageW(window, c.message, c.wParam, c.lParam);
                else if (c.delivery == ToEveryWindow)
                    for (HWND w : windows)
                        PostMessageW(w, c.message, c.wParam, c.lParam);
                else
                    system = std::thread([&, windows] {
                        for (HWND w : windows) {
                            DWORD_PTR answer = 0;
                            answers.push_back(SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0,
                                                                  c.lParam, SMTO_NORMAL, 5000,
                                                                  &answer)
                                                  ? static_cast<LRESULT>(answer)
                                                  : -1);
                        }
                        for (HWND w : windows) {
                            DWORD_PTR answer = 0;
                            SendMessageTimeoutW(w, WM_ENDSESSION, c.wParam, c.lParam, SMTO_NORMAL,
                                                5000, &answer);
                        }
                        told = true;
                    });
                return true;
            },
        };
        if (!c.ends)
            script.steps.push_back([&] {
                if (frmBackground->Visible())
                    return false;
                overlayUpAfter = false;
                endedAfter = app.Terminated();
                QueueChooseFromTrayMenu(icon, L'x'); // "E&xit", to end the loop
                return true;
            });
        // A limit for a loop that would not end, not a measure; from a thread of its own, as the
        // program's timers may be what the close took away.
        std::atomic<bool> forced{false};
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
        std::thread watchdog([&, loop = GetCurrentThreadId()] {
            std::unique_lock<std::mutex> held(lock);
            if (!ended.wait_for(held, 20s, [&] { return done; })) {
                forced = true;
                PostThreadMessageW(loop, WM_QUIT, 0, 0);
            }
        });
        app.Run();
        {
            const std::lock_guard<std::mutex> held(lock);
            done = true;
        }
        ended.notify_one();
        watchdog.join();
        if (system.joinable()) {
            // Its last messages may come after the loop ended; they are answered here.
            while (!told) {
                MSG msg;
                PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
                std::this_thread::sleep_for(1ms);
            }
            system.join();
            // What those last ones asked of a loop that had already ended.
            MSG quit;
            while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
                ;
            EXPECT_FALSE(answers.empty());
            EXPECT_EQ(answers, std::vector<LRESULT>(answers.size(), TRUE));
        }
        EXPECT_FALSE(forced) << "the loop went on";
        EXPECT_TRUE(script.Done()) << "stuck at step " << script.next;
        if (!c.ends) {
            EXPECT_FALSE(overlayUpAfter);
            EXPECT_FALSE(endedAfter);
        }
        EXPECT_FALSE(IsWindow(mainWindow)); // the forms went with the loop
        EXPECT_TRUE(TopLevelWindows(GetCurrentProcessId(), true).empty());
        ASSERT_FALSE(shell.Calls.empty());
        EXPECT_EQ(shell.Calls.back(), static_cast<DWORD>(NIM_DELETE));
        EXPECT_TRUE(shell.Icons.empty());
        EXPECT_EQ(registrations->sessionUndone,
                  (std::vector<std::pair<HWND, bool>>{{listener, true}}));
        EXPECT_EQ(registrations->powerUndone,
                  std::vector<HANDLE>{Registrations::PowerRegistration});
        EXPECT_TRUE(registrations->watchedAtPowerUndo);
    }
}

// A lock of the session, a sleep of a machine whose sleep is modern standby, and a restart of
// the shell, right after start: the moment the main block's loop first has nothing to do. Windows
// tells the first two only to the windows registered for them (the stand-ins of Registrations),
// from another thread of the system, and broadcasts the third to every top-level window. Each is
// heard.
TEST(MainBlock, ALockASleepAndAShellRestartRightAfterStartAreHeard) {
    enum TEvent { Lock, Sleep, ShellRestart };
    const struct Case {
        const char* what;
        TEvent event;
    } cases[] = {
        {"a lock", Lock},
        {"a sleep", Sleep},
        {"a restart of the shell", ShellRestart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock clock{At(10, 20, 15, 123)};
        TShellStandIn shell; // outlives the forms, which tell it at their end
        OwnApplication own;
        TApplication& app = own.app;
        TTrayIcon& icon = StartAsTheMainBlock(own, shell);
        // Before the loop's first idle turn, where the component registers.
        auto registrations = std::make_shared<Registrations>();
        frmMain->sysEvents->Calls = Registrations::Calls(registrations);
        const HWND tray = icon.Handle();
        ASSERT_TRUE(shell.Find(tray));

        std::thread system;
        std::function<void()> deliver = [&] {
            std::vector<HWND> told;
            UINT msg = 0;
            WPARAM what = 0;
            LPARAM session = 0;
            switch (c.event) {
            case Lock:
                for (const auto& [window, flags] : registrations->session)
                    told.push_back(window);
                msg = WM_WTSSESSION_CHANGE;
                what = WTS_SESSION_LOCK;
                session = static_cast<LPARAM>(ThisSession());
                break;
            case Sleep:
                for (const auto& [window, flags] : registrations->power)
                    told.push_back(window);
                msg = WM_POWERBROADCAST;
                what = PBT_APMSUSPEND;
                break;
            case ShellRestart:
                shell.Icons.clear();
                PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
                return;
            }
            // Sent from another thread: the program takes it when its loop next looks.
            system = std::thread([=] {
                for (HWND window : told)
                    SendMessageTimeoutW(window, msg, what, session, SMTO_NORMAL, 10000, nullptr);
            });
        };
        // Waits behind the program's own work for the loop's first idle turn.
        app.WhenIdle(&deliver, [](void* call) { (*static_cast<std::function<void()>*>(call))(); });
        bool heard = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        Script script;
        script.steps = {[&] {
            const TShellStandIn::TIcon* shown = shell.Find(tray);
            switch (c.event) {
            case Lock:
                heard = frmMain->sysEvents->SessionAway();
                break;
            case Sleep:
                heard = frmMain->sysEvents->Suspended();
                break;
            case ShellRestart:
                // Added again with the hint of before the first tick: by the restart's
                // message, which the loop takes before any timer's, not by the first tick,
                // which finds the icon gone and adds it with the next break in its hint.
                heard = shown && shown->version == NOTIFYICON_VERSION_4 &&
                        shown->tip == Texts::NoBreakYet;
                break;
            }
            if (!heard && std::chrono::steady_clock::now() < deadline)
                return false;
            frmMain->Close();
            return true;
        }};
        app.Run();
        if (system.joinable())
            system.join();
        // What those last ones asked of a loop that had already ended.
        MSG quit;
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
            ;
        EXPECT_TRUE(heard);
        EXPECT_TRUE(script.Done());
    }
}
