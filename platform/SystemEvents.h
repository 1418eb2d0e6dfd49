// What the system says about the machine and the session: sleep and wake, a locked or
// switched-away session, a changed display.
#pragma once

#include "Classes.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "Handles.h"

#include <functional>

// The system calls that ask for news of the session and of sleep for a window, and give it up.
// Plain functions: std::function would bring its type-erasure code and type information into
// the program for each.
struct TSystemEventCalls {
    BOOL(WINAPI* RegisterSession)(HWND window, DWORD flags) = nullptr;
    BOOL(WINAPI* UnregisterSession)(HWND window) = nullptr;
    HANDLE(WINAPI* RegisterSuspendResume)(HANDLE recipient, DWORD flags) = nullptr;
    BOOL(WINAPI* UnregisterSuspendResume)(HANDLE registration) = nullptr;
};

// The system tells these to top-level windows, hidden ones included, but not to message-only
// ones: the component listens on the application's hidden window, which every program of the
// library has, rather than on one more window of its own (Wine makes an X window for each).
class TSystemEvents : public TComponent {
public:
    explicit TSystemEvents(TComponent* AOwner);
    ~TSystemEvents() override;

    // Between the announcement of a sleep or hibernation and the wake after it.
    bool Suspended() const noexcept { return FSuspended; }
    // While the session is locked or not connected to a screen (another user switched to,
    // a remote session cut off).
    bool SessionAway() const noexcept { return FLocked || FDisconnected; }

    TNotifyEvent OnSuspend;     // the computer is about to sleep or hibernate
    TNotifyEvent OnResume;      // once per wake from it
    TNotifyEvent OnSessionAway; // the user left: locked, or switched away
    TNotifyEvent OnSessionBack; // unlocked and connected again
    TNotifyEvent OnDisplayChange;

    HWND Handle() const { return FApplication->Handle(); }

    // The system's own, where this Windows has them. The component registers on the message
    // loop's first idle turn, so a test may put stand-ins here before that; they are also the
    // ones that undo the registrations. The session's two are looked up then, where still empty.
    TSystemEventCalls Calls;

    // At log-on the session calls may fail until the system's session services are up: the
    // session registration is tried again this often until it holds.
    static constexpr unsigned RetryMilliSeconds = 1000;

private:
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void Raise(const TNotifyEvent& event) {
        if (event)
            event(this);
    }
    void SessionChanged(WPARAM change);
    void Register();
    void RegisterSession();

    TApplication* FApplication; // the one whose window it listens on, also at its end
    UniqueModule FWtsApi; // holds the session calls, which are not always in the system folder
    TTimer FRetry{nullptr, RetryMilliSeconds, false};
    bool FSessionRegistered = false;
    HANDLE FSuspendResume = nullptr; // the registration where the system sleeps in modern standby
    bool FSuspended = false;
    bool FLocked = false;
    bool FDisconnected = false;
};
