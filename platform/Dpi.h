// Dots per inch: the system's, a window's and a monitor's, and the calls that take a DPI.
// Every call newer than Windows 7 is looked up at run time; where it is missing, the answer is
// the system DPI's.
#pragma once

#include <vector>
#include <windows.h>

// The DPI that every layout is written at.
constexpr int DefaultDpi = 96;

// A length of a 96-dpi layout at another DPI, rounded as Windows rounds.
inline int ScaleForDpi(int value, int dpi) {
    return MulDiv(value, dpi, DefaultDpi);
}

int SystemDpi();
// The DPI a window is laid out for: its monitor's for a per-monitor aware window, 96 for an
// unaware one.
int DpiForWindow(HWND window);
int DpiForMonitor(HMONITOR monitor);
// The primary monitor's DPI as it is now: the scale of the taskbar that holds the notification
// area. Unlike the system DPI, it follows a change of scale while the program runs.
int PrimaryMonitorDpi();
// The DPI of the monitor that holds the notification area, as it is now: the taskbar that holds
// it may be on a secondary monitor with a scale of its own. The primary monitor's where the
// shell shows no taskbar.
int NotificationAreaDpi();
// A system metric (SM_CXSMICON ...) as it is at a DPI.
int SystemMetricForDpi(int index, int dpi);
// The window rectangle around a client area, with the frame as it is drawn at a DPI.
RECT WindowRectForClient(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi);
// Asks Windows to draw a top-level window's caption, frame and menus at its monitor's DPI. Only
// a per-monitor v1 window needs it (Windows 10 1607), and only at WM_NCCREATE; a v2 window has
// it already, and a window of any other awareness is scaled whole by the system.
void EnableNonClientScaling(HWND window);

// A call looked up at run time: the system library and the name asked for, and what was found
// (nullptr where this Windows lacks it).
struct TLookedUpCall {
    const wchar_t* Module;
    const char* Name;
    const void* Address;
};
// Those behind the functions above, so that each can be held against the system's own.
std::vector<TLookedUpCall> DpiLookedUpCalls();

enum class TDpiAwareness { Unknown, Unaware, System, PerMonitor, PerMonitorV2 };

// A window's DPI awareness (PerMonitor for either version); Unknown where Windows cannot say.
TDpiAwareness WindowDpiAwareness(HWND window);

// The calling thread's DPI awareness for a scope: windows created meanwhile keep it. Does
// nothing where Windows has no per-thread awareness (before Windows 10 1607).
class TDpiAwarenessScope {
public:
    explicit TDpiAwarenessScope(TDpiAwareness awareness);
    ~TDpiAwarenessScope();
    TDpiAwarenessScope(const TDpiAwarenessScope&) = delete;
    TDpiAwarenessScope& operator=(const TDpiAwarenessScope&) = delete;
    bool Active() const noexcept { return FPrevious != nullptr; }

private:
    HANDLE FPrevious = nullptr;
};
