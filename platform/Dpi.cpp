/*
 * Answers DPI questions by the newest call this Windows offers and falls back step by step: a
 * window's DPI to its monitor's, a monitor's to the system's, the system's to the screen's device
 * context and at last to 96. The function pointers behind this are resolved once, on first use,
 * into one shared table that the functions here read through Calls(). A null pointer there means
 * the call is missing, so it is tested before use.
 */
#include "Dpi.h"

#include "Handles.h"

namespace {

// What the shell's scaling library calls the DPI that windows are scaled by.
constexpr int EffectiveDpi = 0;

// The awareness contexts are small negative pseudo-handles.
HANDLE ContextOf(TDpiAwareness awareness) {
    switch (awareness) {
    case TDpiAwareness::Unaware:
        return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-1));
    case TDpiAwareness::System:
        return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-2));
    case TDpiAwareness::PerMonitor:
        return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));
    case TDpiAwareness::PerMonitorV2:
        return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
    case TDpiAwareness::Unknown:
        break;
    }
    // Unknown has no context. Windows rejects a null one and returns null, so a scope asked for
    // Unknown changes nothing and stays inactive.
    return nullptr;
}

// The calls of Windows 8.1 and Windows 10 1607, where this Windows has them.
struct DpiCalls {
    UINT(WINAPI* GetDpiForWindow)(HWND) = nullptr;
    UINT(WINAPI* GetDpiForSystem)() = nullptr;
    int(WINAPI* GetSystemMetricsForDpi)(int, UINT) = nullptr;
    BOOL(WINAPI* AdjustWindowRectExForDpi)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;
    HANDLE(WINAPI* SetThreadDpiAwarenessContext)(HANDLE) = nullptr;
    HANDLE(WINAPI* GetWindowDpiAwarenessContext)(HWND) = nullptr;
    int(WINAPI* GetAwarenessFromDpiAwarenessContext)(HANDLE) = nullptr;
    HRESULT(WINAPI* GetDpiForMonitor)(HMONITOR, int, UINT*, UINT*) = nullptr;
    BOOL(WINAPI* EnableNonClientDpiScaling)(HWND) = nullptr;
    // shcore is no known DLL: from the system folder only, never from the program's.
    UniqueModule shcore = LoadSystemLibrary(L"shcore.dll");
    std::vector<TLookedUpCall> lookedUp;

    // The member initializers have run by now, so shcore is already loaded for the last lookup. It
    // stays a member because GetDpiForMonitor points into that module.
    DpiCalls() {
        // Takes no reference: user32 is linked directly by the program and stays loaded.
        const HMODULE user32 = GetModuleHandleW(L"user32.dll");
        Resolve(user32, L"user32.dll", "GetDpiForWindow", GetDpiForWindow);
        Resolve(user32, L"user32.dll", "GetDpiForSystem", GetDpiForSystem);
        Resolve(user32, L"user32.dll", "GetSystemMetricsForDpi", GetSystemMetricsForDpi);
        Resolve(user32, L"user32.dll", "AdjustWindowRectExForDpi", AdjustWindowRectExForDpi);
        Resolve(user32, L"user32.dll", "SetThreadDpiAwarenessContext",
                SetThreadDpiAwarenessContext);
        Resolve(user32, L"user32.dll", "GetWindowDpiAwarenessContext",
                GetWindowDpiAwarenessContext);
        Resolve(user32, L"user32.dll", "GetAwarenessFromDpiAwarenessContext",
                GetAwarenessFromDpiAwarenessContext);
        Resolve(user32, L"user32.dll", "EnableNonClientDpiScaling", EnableNonClientDpiScaling);
        Resolve(shcore.get(), L"shcore.dll", "GetDpiForMonitor", GetDpiForMonitor);
    }

    // F is deduced from the member passed in, so the pointer's declaration alone fixes the
    // signature. Failed lookups are recorded too, with a null address.
    template <class F>
    void Resolve(HMODULE module, const wchar_t* moduleName, const char* name, F& function) {
        function = ProcAddress<F>(module, name);
        lookedUp.push_back({moduleName, name, reinterpret_cast<const void*>(function)});
    }
};

const DpiCalls& Calls() {
    // A local static is built by the first caller, and the language makes other threads wait until
    // it is complete.
    static const DpiCalls calls;
    return calls;
}

} // namespace

std::vector<TLookedUpCall> DpiLookedUpCalls() {
    return Calls().lookedUp;
}

int SystemDpi() {
    if (Calls().GetDpiForSystem)
        return static_cast<int>(Calls().GetDpiForSystem());
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen)
        ReleaseDC(nullptr, screen);
    // Keeps the result above zero on this path, since SystemMetricForDpi divides by it.
    return dpi > 0 ? dpi : DefaultDpi;
}

int DpiForMonitor(HMONITOR monitor) {
    UINT x = 0, y = 0;
    // A null monitor, a missing call, a failure or a zero DPI all lead to the system DPI.
    if (monitor && Calls().GetDpiForMonitor &&
        SUCCEEDED(Calls().GetDpiForMonitor(monitor, EffectiveDpi, &x, &y)) && y > 0)
        return static_cast<int>(y);
    return SystemDpi();
}

int PrimaryMonitorDpi() {
    return DpiForMonitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

int NotificationAreaDpi() {
    // The shell's main taskbar holds the notification area; the taskbars it shows on other
    // monitors ("Shell_SecondaryTrayWnd") hold none.
    const HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
    if (!taskbar)
        return PrimaryMonitorDpi();
    const HWND area = FindWindowExW(taskbar, nullptr, L"TrayNotifyWnd", nullptr);
    // The inner window may not be found; the taskbar around it then decides the monitor.
    return DpiForMonitor(MonitorFromWindow(area ? area : taskbar, MONITOR_DEFAULTTOPRIMARY));
}

int DpiForWindow(HWND window) {
    if (Calls().GetDpiForWindow) {
        // Zero is the call's failure answer, for instance for an invalid handle, and falls through
        // to the monitor.
        if (const UINT dpi = Calls().GetDpiForWindow(window))
            return static_cast<int>(dpi);
    }
    return DpiForMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY));
}

int SystemMetricForDpi(int index, int dpi) {
    if (Calls().GetSystemMetricsForDpi)
        return Calls().GetSystemMetricsForDpi(index, static_cast<UINT>(dpi));
    // GetSystemMetrics answers at the system DPI here, so the value is scaled from there: 16
    // pixels at 96 become 24 at 144.
    return MulDiv(GetSystemMetrics(index), dpi, SystemDpi());
}

// The client area's corner stays at 0,0, so left and top come out negative by the frame's
// thickness. Callers take the size from the differences. FALSE means no menu bar is counted.
RECT WindowRectForClient(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi) {
    RECT r{0, 0, clientWidth, clientHeight};
    if (!Calls().AdjustWindowRectExForDpi ||
        !Calls().AdjustWindowRectExForDpi(&r, style, FALSE, exStyle, static_cast<UINT>(dpi))) {
        // Starts again from the bare client size, so nothing of a failed attempt is added twice.
        // The fallback ignores dpi.
        r = {0, 0, clientWidth, clientHeight};
        AdjustWindowRectEx(&r, style, FALSE, exStyle);
    }
    return r;
}

void EnableNonClientScaling(HWND window) {
    // A v2 window has its frame scaled already, and Windows refuses the call for any window that
    // is not per-monitor v1: then it changes nothing, so its result is of no interest.
    if (Calls().EnableNonClientDpiScaling)
        Calls().EnableNonClientDpiScaling(window);
}

TDpiAwareness WindowDpiAwareness(HWND window) {
    if (!Calls().GetWindowDpiAwarenessContext || !Calls().GetAwarenessFromDpiAwarenessContext)
        return TDpiAwareness::Unknown;
    switch (
        Calls().GetAwarenessFromDpiAwarenessContext(Calls().GetWindowDpiAwarenessContext(window))) {
    case 0:
        return TDpiAwareness::Unaware;
    case 1:
        return TDpiAwareness::System;
    case 2:
        return TDpiAwareness::PerMonitor;
    }
    // Also reached for the invalid value, -1, that a bad window handle yields.
    return TDpiAwareness::Unknown;
}

TDpiAwarenessScope::TDpiAwarenessScope(TDpiAwareness awareness) {
    if (Calls().SetThreadDpiAwarenessContext)
        FPrevious = Calls().SetThreadDpiAwarenessContext(ContextOf(awareness));
}

// Restores the calling thread's context, so a scope must end on the thread that began it, and
// nested scopes in reverse order. A non-null FPrevious proves the call exists.
TDpiAwarenessScope::~TDpiAwarenessScope() {
    if (FPrevious)
        Calls().SetThreadDpiAwarenessContext(FPrevious);
}
