// Helpers shared by the in-process suites.
#pragma once

#include "Forms.h"
#include "SysUtils.h"

#include <gtest/gtest.h>
#include <vector>

// Sets the one clock for the test's lifetime.
class FakeClock {
public:
    explicit FakeClock(TDateTime start) : FNow(start) {
        SetClock([this] { return FNow; });
    }
    ~FakeClock() { SetClock(nullptr); }
    void Set(TDateTime value) { FNow = value; }
    void AdvanceMs(std::int64_t ms) { FNow = IncMilliSecond(FNow, ms); }
    TDateTime Get() const { return FNow; }

private:
    TDateTime FNow;
};

struct ShownMessage {
    String Text;
    String Caption;
    UINT Flags;
};

// Collects message boxes instead of showing them; otherwise any box fails the test.
class MessageBoxRecorder {
public:
    MessageBoxRecorder() {
        Application->OnMessageBox = [this](const String& text, const String& caption, UINT flags) {
            Shown.push_back({text, caption, flags});
            return IDOK;
        };
    }
    ~MessageBoxRecorder();
    std::vector<ShownMessage> Shown;
};

void FailOnMessageBox();

inline TDateTime At(int h, int n, int s, int ms = 0, int day = 15) {
    return EncodeDateTime(2026, 12, day, h, n, s, ms);
}

// Runs whatever the queue holds for our windows.
inline void Pump() {
    Application->ProcessMessages();
}
