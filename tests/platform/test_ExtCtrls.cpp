#include "TestSupport.h"

#include "ExtCtrls.h"

namespace {
// Runs the message loop until the condition holds; false after a generous wait.
template <class F> bool PumpUntil(F condition) {
    for (int i = 0; i < 500 && !condition(); ++i) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        Pump();
    }
    return condition();
}
} // namespace

TEST(ExtCtrls, TrayIconKeepsAtMost127HintCharacters) {
    TTrayIcon tray(nullptr);
    tray.SetHint(String(200, L'x'));
    EXPECT_EQ(tray.Hint(), String(127, L'x'));
    tray.SetHint(L"Next break at:");
    EXPECT_EQ(tray.Hint(), L"Next break at:");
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
    Sleep(50);
    Pump();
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
