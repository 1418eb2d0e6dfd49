#include "SystemEvents.h"

#include <wtsapi32.h>

namespace {

using TRegisterSession = BOOL(WINAPI*)(HWND, DWORD);
using TUnregisterSession = BOOL(WINAPI*)(HWND);
using TRegisterSuspendResume = HANDLE(WINAPI*)(HANDLE, DWORD);
using TUnregisterSuspendResume = BOOL(WINAPI*)(HANDLE);

HMODULE User32() {
    return GetModuleHandleW(L"user32.dll");
}

DWORD ThisSession() {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return session;
}

} // namespace

TSystemEvents::TSystemEvents(TComponent* AOwner)
    : TComponent(AOwner), FWindow(false,
                                  [this](UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
                                      return HandleMessage(msg, wParam, lParam, result);
                                  }),
      FWtsApi(LoadSystemLibrary(L"wtsapi32.dll")) {
    if (auto subscribe =
            ProcAddress<TRegisterSession>(FWtsApi.get(), "WTSRegisterSessionNotification"))
        FSessionRegistered = subscribe(FWindow.Handle(), NOTIFY_FOR_THIS_SESSION) != FALSE;
    // Windows 8 and later: where the machine's sleep is modern standby, a desktop program hears
    // of it only after asking.
    if (auto subscribe =
            ProcAddress<TRegisterSuspendResume>(User32(), "RegisterSuspendResumeNotification"))
        FSuspendResume = subscribe(FWindow.Handle(), DEVICE_NOTIFY_WINDOW_HANDLE);
}

TSystemEvents::~TSystemEvents() {
    // Both registrations go while the window they name still exists.
    if (FSuspendResume)
        if (auto unsubscribe = ProcAddress<TUnregisterSuspendResume>(
                User32(), "UnregisterSuspendResumeNotification"))
            unsubscribe(FSuspendResume);
    if (FSessionRegistered)
        if (auto unsubscribe =
                ProcAddress<TUnregisterSession>(FWtsApi.get(), "WTSUnRegisterSessionNotification"))
            unsubscribe(FWindow.Handle());
}

bool TSystemEvents::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (msg) {
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMSUSPEND && !FSuspended) {
            FSuspended = true;
            Raise(OnSuspend);
        } else if ((wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND ||
                    wParam == PBT_APMRESUMECRITICAL) &&
                   FSuspended) {
            // A wake brings the automatic resume, and the other one too when the user is there.
            FSuspended = false;
            Raise(OnResume);
        }
        result = TRUE;
        return true;
    case WM_WTSSESSION_CHANGE:
        if (static_cast<DWORD>(lParam) == ThisSession())
            SessionChanged(wParam);
        result = 0;
        return true;
    case WM_DISPLAYCHANGE:
        Raise(OnDisplayChange);
        result = 0;
        return true;
    }
    return false;
}

void TSystemEvents::SessionChanged(WPARAM change) {
    const bool away = SessionAway();
    switch (change) {
    case WTS_SESSION_LOCK:
        FLocked = true;
        break;
    case WTS_SESSION_UNLOCK:
        FLocked = false;
        break;
    case WTS_CONSOLE_DISCONNECT:
    case WTS_REMOTE_DISCONNECT:
        FDisconnected = true;
        break;
    case WTS_CONSOLE_CONNECT:
    case WTS_REMOTE_CONNECT:
        FDisconnected = false;
        break;
    default:
        return;
    }
    if (!away && SessionAway())
        Raise(OnSessionAway);
    else if (away && !SessionAway())
        Raise(OnSessionBack);
}
