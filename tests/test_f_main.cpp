#include "TavrinFixture.h"

using Scheduler = TavrinFixture;

TEST_F(Scheduler, StartsHiddenWithTheTrayIconAndTheDefaultLiveSettings) {
    EXPECT_FALSE(main->Visible());
    EXPECT_FALSE(overlay->Visible());
    EXPECT_EQ(main->Caption(), L"Ulmar Tavrin App");
    EXPECT_EQ(main->ClientWidth(), 503);
    EXPECT_EQ(Hint(), L"Next break at:");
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
    EXPECT_EQ(Options().edtMessage->Text(), L"Take a break!!!");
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
    std::vector<String> opened;
    main->ShellExecuteProc = [&](HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                                 LPCWSTR directory, INT show) {
        opened.push_back(String(verb) + L" " + file);
        EXPECT_EQ(parameters, nullptr);
        EXPECT_EQ(directory, nullptr);
        EXPECT_EQ(show, SW_SHOWNORMAL);
        return reinterpret_cast<HINSTANCE>(2); // a failure, which is not reported
    };
    main->mniOntheWebClick(main->mniOntheWeb);
    EXPECT_EQ(opened, std::vector<String>{L"OPEN http://tavrin.example.org/tavrin"});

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
