// The floor for the footprint benchmark: the least a tray program of this kind can be. A hidden
// window, one notification-area icon with a hint, the two one-second timers Tavrin also runs,
// and a message loop; no class library, no forms. Built a second time as TrayFloorStyled, with
// Tavrin's manifest and the common controls 6 loaded, to show what visual styles alone cost.
#include <windows.h>

#include "StartSteps.h"

#include <shellapi.h>
#ifdef TRAY_FLOOR_STYLED
#include <commctrl.h>
#endif

namespace {

constexpr UINT CallbackMessage = WM_APP + 1;

LRESULT CALLBACK FloorProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_TIMER:
        return 0; // both ticks do nothing: only the cost of waking up is measured
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    StartStep("wWinMain entered");
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = FloorProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"TrayFloor";
    RegisterClassExW(&wc);
    StartStep("window class");
#ifdef TRAY_FLOOR_STYLED
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&icc);
    StartStep("common controls");
#endif
    HWND hwnd = CreateWindowExW(0, L"TrayFloor", L"Tray floor", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0,
                                nullptr, nullptr, instance, nullptr);
    StartStep("hidden window");
    SetTimer(hwnd, 1, 1000, nullptr);
    SetTimer(hwnd, 2, 1000, nullptr);
    StartStep("timers");

    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof(icon);
    icon.hWnd = hwnd;
    icon.uID = 1;
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon.uCallbackMessage = CallbackMessage;
    icon.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    lstrcpynW(icon.szTip, L"Next break at 12/15/2026 9:00:00 PM", 128);
    StartStep("tray icon's picture");
    Shell_NotifyIconW(NIM_ADD, &icon);
    StartStep("tray icon added");

    MSG msg;
    for (;;) {
        StartStep("loop: asks for a message");
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0)
            break;
        StartStepMessageTaken(msg.message);
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    Shell_NotifyIconW(NIM_DELETE, &icon);
    return 0;
}
