#include "SystemEvents.h"

#include "Forms.h"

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

TSystemEvents::TSystemEvents(TComponent* AOwner) : TComponent(AOwner), FApplication(Application) {
    FApplication->Listen(
        this, [](void* events, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
            return static_cast<TSystemEvents*>(events)->HandleMessage(msg, wParam, lParam, result);
        });
    // Windows 8 and later: where the machine's sleep is modern standby, a desktop program hears
    // of it only after asking.
    if (auto call =
            ProcAddress<TRegisterSuspendResume>(User32(), "RegisterSuspendResumeNotification"))
        Calls.RegisterSuspendResume = call;
    if (auto call =
            ProcAddress<TUnregisterSuspendResume>(User32(), "UnregisterSuspendResumeNotification"))
        Calls.UnregisterSuspendResume = call;
    FRetry.OnTimer = [this](TObject*) { RegisterSession(); };
    // The window hears sleep and wake from now on. The registrations, which only a later lock
    // or switch of the session and modern standby need, wait for the loop's first idle turn, so
    // that the program's first wait for input does not wait for them.
    FApplication->WhenIdle(this,
                           [](void* events) { static_cast<TSystemEvents*>(events)->Register(); });
}

TSystemEvents::~TSystemEvents() {
    FApplication->CancelWhenIdle(this);
    FApplication->StopListening(this);
    // Both registrations go while the window they name still exists.
    if (FSuspendResume && Calls.UnregisterSuspendResume)
        Calls.UnregisterSuspendResume(FSuspendResume);
    if (FSessionRegistered && Calls.UnregisterSession)
        Calls.UnregisterSession(Handle());
}

void TSystemEvents::Register() {
    // The session calls' library is loaded only now, and only where no stand-in took its place.
    if (!Calls.RegisterSession && !Calls.UnregisterSession) {
        FWtsApi = LoadSystemLibrary(L"wtsapi32.dll");
        if (auto call =
                ProcAddress<TRegisterSession>(FWtsApi.get(), "WTSRegisterSessionNotification"))
            Calls.RegisterSession = call;
        if (auto call =
                ProcAddress<TUnregisterSession>(FWtsApi.get(), "WTSUnRegisterSessionNotification"))
            Calls.UnregisterSession = call;
    }
    if (Calls.RegisterSuspendResume)
        FSuspendResume = Calls.RegisterSuspendResume(Handle(), DEVICE_NOTIFY_WINDOW_HANDLE);
    RegisterSession();
}

// Started with the session, the program may ask before the session services are ready
// (RPC_S_INVALID_BINDING): it asks again on every tick of the retry timer until it holds.
void TSystemEvents::RegisterSession() {
    if (FSessionRegistered || !Calls.RegisterSession) {
        FRetry.SetEnabled(false);
        return;
    }
    FSessionRegistered = Calls.RegisterSession(Handle(), NOTIFY_FOR_THIS_SESSION) != FALSE;
    FRetry.SetEnabled(!FSessionRegistered);
}

bool TSystemEvents::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (msg) {
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMSUSPEND && !FSuspended) {
            FSuspended = true;
            Raise(OnSuspend);
        } else if (((wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND) &&
                    FSuspended) ||
                   wParam == PBT_APMRESUMECRITICAL) {
            // A wake brings the automatic resume, and the other one too when the user is there.
            // A wake from a sleep the system forced (a battery running out) brings the critical
            // one, which may follow no announced sleep at all.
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
