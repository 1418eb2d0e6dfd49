// The hidden window that listens for the library, and the hub every timer ticks from.
#pragma once

#include "Classes.h"
#include "Handles.h"

#include <cstdint>
#include <functional>
#include <vector>

// A hidden window of our own class whose messages go to one handler. A message-only window
// cannot hear broadcasts, so the tray icon asks for a hidden top-level one. A close asked of it
// that the handler does not take ends the thread's message loop.
class TUtilityWindow {
public:
    using THandler = std::function<bool(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)>;
    TUtilityWindow(bool messageOnly, THandler handler);
    HWND Handle() const noexcept { return FHandle.get(); }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    THandler FHandler;
    UniqueWindow FHandle;
};

// Every timer of the program with the same interval ticks from one system timer, so that an
// idle program wakes once a period rather than once per timer.
class TTimerHub {
public:
    // A plain function and the object it is for, not a std::function: nothing is copied or
    // managed when a timer ticks.
    using TTick = void (*)(void* object);

    TTimerHub();
    ~TTimerHub();
    // Ticks `tick(object)` every interval until removed (the object is also its key); `gone` is
    // called if the hub goes first. The first tick comes within one interval, since the system
    // timer of the interval may be running already.
    void Add(void* object, unsigned interval, TTick tick, TTick gone);
    void Remove(const void* key);
    // The next tick for `key` comes a full interval from now, and none in a dispatch under way.
    // The system timer starts afresh, so the others of its interval move with it once.
    void Restart(const void* key);
    HWND Handle() const noexcept { return FWindow.Handle(); }

    // How late Windows may fire a tick of the interval, to wake the processor together with other
    // timers: a fortieth of it, 25 ms for a second. More than one tick of the system's clock
    // (15.6 ms), so there is something to batch; well under what anyone sees in a count that
    // steps once a second. None for an interval too short to spare it.
    static constexpr ULONG Tolerance(unsigned interval) {
        return interval >= 40 ? interval / 40 : TIMERV_NO_COALESCING;
    }
    // How the hub asks for its system timers: SetCoalescableTimer (Windows 8 and later), found at
    // run time; empty where this Windows lacks it, and SetTimer is asked instead. Tests put a
    // stand-in here before they start timers of a new interval.
    UINT_PTR(WINAPI* SetCoalescableTimer)
    (HWND window, UINT_PTR id, UINT interval, TIMERPROC proc, ULONG tolerance);

private:
    struct Entry {
        void* key;
        unsigned interval;
        TTick tick, gone;
        std::uint64_t since;       // the dispatch count when it joined or restarted
        std::uint64_t stepped = 0; // the last dispatch it stepped in
    };
    bool SetSystemTimer(unsigned interval);
    bool Tick(unsigned interval);
    void Step(unsigned interval, std::uint64_t dispatch);
    std::vector<Entry>::iterator Find(const void* key);

    TUtilityWindow FWindow;
    std::vector<Entry> FEntries; // in the order they joined
    std::uint64_t FDispatches = 0;
};
