// Helpers shared by the in-process suites.
#pragma once

#include "ExtCtrls.h"
#include "Forms.h"
#include "SysUtils.h"

#include <chrono>
#include <gtest/gtest.h>
#include <vector>

// Sets the one clock and the monotonic clock beside it for the test's lifetime. Set and AdvanceMs
// are time passing: both clocks move alike. Jump moves the wall clock alone, as setting the time,
// the time zone or daylight saving does.
class FakeClock {
public:
    explicit FakeClock(TDateTime start) : FNow(start) {
        SetClock([this] { return FNow; });
        SetMonotonicClock([this] { return FMonotonic; });
    }
    ~FakeClock() {
        SetClock(nullptr);
        SetMonotonicClock(nullptr);
    }
    void Set(TDateTime value) {
        FMonotonic += DateTimeToMilliSeconds(value) - DateTimeToMilliSeconds(FNow);
        FNow = value;
    }
    void AdvanceMs(std::int64_t ms) {
        FNow = IncMilliSecond(FNow, ms);
        FMonotonic += ms;
    }
    void Jump(std::int64_t ms) { FNow = IncMilliSecond(FNow, ms); }
    TDateTime Get() const { return FNow; }

private:
    TDateTime FNow;
    std::int64_t FMonotonic = 3'600'000; // an hour after the system started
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

// Runs the message loop, timers included, until the condition holds; false after the limit.
template <class F>
bool PumpUntil(F condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        Pump();
    }
    return true;
}

// A key's press and release, queued for a window of ours: the loop's dialog navigation sees it.
inline void PressKey(HWND target, WPARAM key) {
    PostMessageW(target, WM_KEYDOWN, key, 1);
    PostMessageW(target, WM_KEYUP, key, 0xC000'0001);
}

// Real input, as the keyboard and the mouse make it: it goes to the window with the focus, or the
// one under the pointer, through the system's own queues. Only tests of a fixture named Input...
// use it: ctest runs those while nothing else runs.
inline void SendKey(WORD key, bool shift = false) {
    std::vector<INPUT> inputs;
    auto add = [&](WORD vk, DWORD flags) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = flags;
        inputs.push_back(in);
    };
    if (shift)
        add(VK_SHIFT, 0);
    add(key, 0);
    add(key, KEYEVENTF_KEYUP);
    if (shift)
        add(VK_SHIFT, KEYEVENTF_KEYUP);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

inline void TypeText(const String& text) {
    std::vector<INPUT> inputs;
    for (wchar_t c : text)
        for (DWORD flags : {DWORD{KEYEVENTF_UNICODE}, DWORD{KEYEVENTF_UNICODE | KEYEVENTF_KEYUP}}) {
            INPUT in{};
            in.type = INPUT_KEYBOARD;
            in.ki.wScan = c;
            in.ki.dwFlags = flags;
            inputs.push_back(in);
        }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Buttons pressed or released where the pointer is, in the order given; MOUSEEVENTF_MOVE alone
// tells the window under the pointer that the mouse is there.
inline void SendMouse(std::initializer_list<DWORD> events) {
    std::vector<INPUT> inputs;
    for (DWORD flags : events) {
        INPUT in{};
        in.type = INPUT_MOUSE;
        in.mi.dwFlags = flags;
        inputs.push_back(in);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// A left click at a screen point, as a hand makes it: the pointer arrives, rests a moment over
// the target (the window under it learns it is there), then the button goes down and up.
inline void RealClick(POINT screen) {
    INPUT move{};
    move.type = INPUT_MOUSE;
    // Absolute positions run from 0 to 65535 across the primary screen.
    move.mi.dx = MulDiv(screen.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    move.mi.dy = MulDiv(screen.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &move, sizeof(INPUT));
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    SendMouse({MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP});
}

inline POINT CenterOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The visible top-level windows of a class that belong to this program.
std::vector<HWND> OurVisibleWindows(const wchar_t* className);

// Sends a message to every top-level window of this thread, hidden ones included, as the system
// sends its power, session and display news.
void SendToOurTopLevelWindows(UINT msg, WPARAM wParam, LPARAM lParam);

// Steps run from a timer of their own, so they also run inside a message box's loop. A script
// that gets stuck presses OK on our boxes, so that the test fails rather than never ends.
struct Script {
    std::vector<std::function<bool()>> steps; // each true when done
    size_t next = 0;
    TTimer timer{nullptr, 25, true};
    std::chrono::steady_clock::time_point deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    Script() {
        timer.OnTimer = [this](TObject*) {
            if (next < steps.size() && steps[next]())
                ++next;
            else if (std::chrono::steady_clock::now() > deadline) {
                for (HWND box : OurVisibleWindows(L"#32770"))
                    PostMessageW(box, WM_COMMAND, IDOK, 0);
                for (TForm* form : Screen->Forms())
                    if (form->Modal())
                        PostMessageW(form->Handle(), WM_CLOSE, 0, 0);
            }
        };
    }
    bool Done() const { return next == steps.size(); }
};
