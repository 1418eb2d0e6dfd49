// Weeks in the tray: many breaks, dialogs and ticks leave the process as they found it.
#include "TavrinFixture.h"

#include <filesystem>
#include <psapi.h>

namespace {

BOOL CALLBACK CountWindow(HWND hwnd, LPARAM count) {
    ++*reinterpret_cast<int*>(count);
    EnumChildWindows(hwnd, CountWindow, count);
    return TRUE;
}

struct Footprint {
    int windows = 0;
    DWORD user = 0, gdi = 0;
    SIZE_T privateBytes = 0;

    static Footprint Now() {
        Footprint f;
        EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&f.windows));
        const GuiObjects objects = CountGuiObjects();
        f.user = objects.user;
        f.gdi = objects.gdi;
        PROCESS_MEMORY_COUNTERS_EX counters{};
        counters.cb = sizeof(counters);
        GetProcessMemoryInfo(GetCurrentProcess(),
                             reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof(counters));
        f.privateBytes = counters.PrivateUsage;
        return f;
    }
};

// Windows, USER and GDI objects exactly as before; private bytes within a small allowance for
// the heap's own bookkeeping.
void ExpectSameFootprint(const Footprint& before, const Footprint& after) {
    EXPECT_EQ(after.windows, before.windows);
    EXPECT_EQ(after.user, before.user);
    EXPECT_EQ(after.gdi, before.gdi);
    EXPECT_LE(after.privateBytes, before.privateBytes + 512 * 1024);
}

// What the overlay shows is drawn as the loop draws it, so that an object leaked by a paint
// adds up: nothing is left waiting to be painted.
void ExpectPainted(TfrmBackground& overlay, int i) {
    Pump();
    for (HWND window : {overlay.Handle(), overlay.pnlInfo->Handle(), overlay.lblClose->Handle(),
                        overlay.btnImBack->Handle()})
        EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE)) << i;
}

} // namespace

using Soundness = TavrinFixture;

TEST_F(Soundness, AThousandBreaksInARowLeaveNothingBehindAndKeepTheSchedule) {
    Tick();
    auto oneBreak = [&](int i) {
        const TDateTime due = main->NextBreakAt();
        clock.Set(IncMilliSecond(due, 1 + i % 997));
        const bool countDown = i % 2 == 1;
        Options().chkUseButton->SetChecked(!countDown);
        Options().spnDisplayMessageSeconds->SetValue(2);
        Tick();
        ASSERT_TRUE(overlay->Visible()) << i;
        ExpectPainted(*overlay, i);
        // From the moment of the break: the next full hour, with this reading's milliseconds.
        const TDateTimeParts now = DecodeDateTime(clock.Get());
        ASSERT_EQ(main->NextBreakAt(), IncMinute(EncodeDateTime(now.Year, now.Month, now.Day,
                                                                now.Hour, 0, 0, now.MilliSecond),
                                                 60))
            << i;
        if (countDown) {
            OverlayTick();
            ExpectPainted(*overlay, i); // the count changed
            OverlayTick();
        } else {
            SendMessageW(overlay->btnImBack->Handle(), BM_CLICK, 0, 0);
        }
        ASSERT_FALSE(overlay->Visible()) << i;
    };
    for (int i = 0; i < 50; ++i) // the heap settles first
        oneBreak(i);
    const Footprint before = Footprint::Now();
    for (int i = 50; i < 1050; ++i) {
        oneBreak(i);
        if (HasFatalFailure())
            return;
    }
    ExpectSameFootprint(before, Footprint::Now());
}

TEST_F(Soundness, AHundredOptionsDialogsLeaveNothingBehind) {
    auto openAndClose = [&] {
        PostMessageW(Options().Handle(), WM_CLOSE, 0, 0); // its close box, once it is up
        main->mniConfigureClick(main->mniConfigure);
        ASSERT_FALSE(Options().Visible());
    };
    for (int i = 0; i < 5; ++i)
        openAndClose();
    const Footprint before = Footprint::Now();
    for (int i = 0; i < 100; ++i)
        openAndClose();
    ExpectSameFootprint(before, Footprint::Now());
    EXPECT_FALSE(std::filesystem::exists(TfrmMain::SettingsFileName())); // closed, not saved
}

TEST_F(Soundness, AWeekOfTicksPutsEveryBreakOnTheHourNoneSkippedOrDoubled) {
    clock.Set(At(10, 20, 15, 123));
    std::vector<TDateTime> breaks;
    for (int second = 0; second < 7 * 24 * 3600; ++second) {
        clock.AdvanceMs(1000);
        Tick();
        OverlayTick();
        if (overlay->Visible()) {
            breaks.push_back(clock.Get());
            overlay->Close(); // the user comes back at once
        }
    }
    // The first tick after each full hour (plus the start-up reading's milliseconds).
    ASSERT_EQ(breaks.size(), 7u * 24);
    for (size_t i = 0; i < breaks.size(); ++i)
        EXPECT_EQ(breaks[i], IncSecond(IncMinute(At(11, 0, 0, 123), 60 * static_cast<int>(i)), 1))
            << i;
}
