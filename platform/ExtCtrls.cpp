#include "ExtCtrls.h"

#include "Forms.h"
#include "Menus.h"

#include <algorithm>
#include <windowsx.h>

// ---- TTimer ---------------------------------------------------------------------------------

TTimer::TTimer(TComponent* AOwner, unsigned interval, bool enabled)
    : TComponent(AOwner), FInterval(interval), FEnabled(enabled) {
    Update();
}

TTimer::~TTimer() {
    if (FRegistered)
        Application->TimerHub().Remove(this);
}

void TTimer::SetEnabled(bool value) {
    if (value != FEnabled) {
        FEnabled = value;
        Update();
    }
}

void TTimer::SetInterval(unsigned value) {
    if (value != FInterval) {
        if (FRegistered) {
            Application->TimerHub().Remove(this);
            FRegistered = false;
        }
        FInterval = value;
        Update();
    }
}

void TTimer::Restart() {
    if (FRegistered)
        Application->TimerHub().Restart(this);
}

void TTimer::Update() {
    const bool wanted = FEnabled && FInterval > 0;
    if (wanted && !FRegistered) {
        Application->TimerHub().Add(
            this, FInterval, [](void* timer) { static_cast<TTimer*>(timer)->Fire(); },
            [](void* timer) { static_cast<TTimer*>(timer)->FRegistered = false; });
        FRegistered = true;
    } else if (!wanted && FRegistered) {
        Application->TimerHub().Remove(this);
        FRegistered = false;
    }
}

void TTimer::Fire() {
    // A tick that comes while the last one still runs (it has a message box up) is dropped
    // rather than stacking another.
    if (FInHandler || !OnTimer)
        return;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FInHandler = true};
    OnTimer(this);
}

// ---- TTrayIcon -----------------------------------------------------------------------------

TTrayIcon::TTrayIcon(TComponent* AOwner, TMessageFilter messageFilter, TWindowPlace place)
    : TComponent(AOwner), FMessageFilter(messageFilter),
      FTaskbarCreated(RegisterWindowMessageW(L"TaskbarCreated")) {
    if (place == TWindowPlace::Application) {
        FApplication = Application;
        FHandle = FApplication->Handle();
        FApplication->Listen(
            this, [](void* icon, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
                return static_cast<TTrayIcon*>(icon)->HandleMessage(msg, wParam, lParam, result);
            });
    } else {
        FOwnWindow = std::make_unique<TUtilityWindow>(
            false, [this](UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
                return HandleMessage(msg, wParam, lParam, result);
            });
        FHandle = FOwnWindow->Handle();
    }
    // A copy run as administrator hears nothing of the shell's restart otherwise: the shell runs
    // at a lower integrity level, and registered messages from there are filtered out.
    if (FMessageFilter)
        FMessageFilter(FHandle, FTaskbarCreated, MSGFLT_ALLOW, nullptr);
}

TTrayIcon::~TTrayIcon() {
    // Also where the shell never said it took the icon: a slow one may have added it all the same.
    if (FVisible)
        Notify(NIM_DELETE);
    KeepTrying(false);
    if (FApplication)
        FApplication->StopListening(this);
}

HICON TTrayIcon::Icon() const {
    if (!FIconSource)
        return FIcon;
    const int dpi = PrimaryDpi ? PrimaryDpi() : SystemDpi();
    return FIconSource(SystemMetricForDpi(SM_CXSMICON, dpi));
}

void TTrayIcon::SetIcon(HICON icon) {
    FIconSource = nullptr;
    FIcon = icon;
    Update();
}

void TTrayIcon::SetIconSource(TIconSource source) {
    FIconSource = std::move(source);
    Update();
}

void TTrayIcon::SetHint(const String& hint) {
    FHint = hint.substr(0, MaxHint);
    Update();
}

void TTrayIcon::SetVisible(bool value) {
    if (value == FVisible)
        return;
    FVisible = value;
    if (FVisible) {
        Place(NIM_ADD);
    } else {
        Notify(NIM_DELETE);
        FAdded = false;
        FVersion = 0;
        KeepTrying(false);
    }
}

void TTrayIcon::Update() {
    if (!FVisible)
        return;
    if (FAdded && Notify(NIM_MODIFY))
        return;
    // The shell lost the icon, or never said it took it: a slow shell may time an add out and
    // carry it out all the same.
    Place(FAdded ? NIM_ADD : NIM_MODIFY);
}

// Hands the shell the icon as it is now, adding it or changing the one it holds: `first` is the
// likelier of the two, the other follows where the shell refuses it. The shell refuses to add an
// icon it holds, and says it restarted also when it kept every icon (a new scale, a remote
// connection). It forgets the version with the icon, so either way the version is asked for
// again: version 4 reports the keyboard's menu request with the icon as its anchor; a shell that
// refuses it keeps the oldest protocol, where the keyboard arrives as a right-button release.
void TTrayIcon::Place(DWORD first) {
    FAdded = Notify(first) || Notify(first == NIM_ADD ? NIM_MODIFY : NIM_ADD);
    FVersion = FAdded && Notify(NIM_SETVERSION) ? NOTIFYICON_VERSION_4 : 0;
    KeepTrying(!FAdded);
}

// A shell that is still starting (at log-on, with the program run at start-up) refuses the icon,
// and may never broadcast "TaskbarCreated" to say it is ready: the icon is offered again on a
// timer until the shell takes it.
void TTrayIcon::KeepTrying(bool refused) {
    if (refused && !FRetrying)
        FRetrying = SetTimer(FHandle, RetryTimer, RetryInterval, nullptr) != 0;
    else if (!refused && FRetrying) {
        KillTimer(FHandle, RetryTimer);
        FRetrying = false;
    }
}

bool TTrayIcon::Notify(DWORD message) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = FHandle;
    data.uID = ID;
    // Under version 4 the shell shows the hint only when asked to.
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = CallbackMessage;
    data.hIcon = Icon();
    lstrcpynW(data.szTip, FHint.c_str(), static_cast<int>(std::size(data.szTip)));
    if (message == NIM_SETVERSION) {
        // The shell reads the version alone; without the icon the call is not made to carry it.
        data.uFlags = 0;
        data.uVersion = NOTIFYICON_VERSION_4;
    }
    return ShellNotifyIcon && ShellNotifyIcon(message, &data) != FALSE;
}

TPopupMenu::TEnd TTrayIcon::PopupAt(POINT at) {
    return PopupMenu ? PopupMenu->Popup(at.x, at.y, FHandle) : TPopupMenu::TEnd::Dismissed;
}

bool TTrayIcon::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    if (msg == FTaskbarCreated) {
        // The shell restarted and forgot every icon, or kept them all.
        if (FVisible)
            Place(NIM_ADD);
        return true;
    }
    if (msg == WM_MENUCHAR && PopupMenu) {
        result = TPopupMenu::MenuChar(reinterpret_cast<HMENU>(lParam), LOWORD(wParam));
        return true;
    }
    if (msg == WM_TIMER && wParam == RetryTimer) {
        if (FVisible && !FAdded)
            Update();
        else
            KeepTrying(false);
        return true;
    }
    if (msg == WM_DISPLAYCHANGE || msg == WM_DPICHANGED) {
        // A new scale of the primary monitor comes with a display change: the icon's size
        // follows it.
        Update();
        return false;
    }
    if (msg != CallbackMessage)
        return false;
    // Read by its shape, not by the version the shell said it took: a busy shell may time the
    // request out and carry it out all the same. Version 4 puts the event in the low word and the
    // icon's id in the high word, with an anchor in wParam; the oldest protocol has the event
    // alone, and the id in wParam.
    const bool version4 = HIWORD(lParam) == ID;
    Notification(version4 ? LOWORD(lParam) : static_cast<UINT>(lParam), wParam, version4);
    return true;
}

void TTrayIcon::Notification(UINT event, WPARAM anchor, bool version4) {
    enum { None, Menu, Click, DblClick } action = None;
    switch (event) {
    // Version 4 sends the buttons' own notifications as well; its menu request comes from the
    // mouse or the keyboard, and the selection (NIN_SELECT, NIN_KEYSELECT) is the click.
    case WM_CONTEXTMENU:
        action = version4 ? Menu : None;
        break;
    case NIN_SELECT:
    case NIN_KEYSELECT:
        action = version4 ? Click : None;
        break;
    case WM_RBUTTONUP:
        action = version4 ? None : Menu;
        break;
    case WM_LBUTTONUP:
        action = version4 ? None : Click;
        break;
    case WM_LBUTTONDBLCLK:
        action = DblClick;
        break;
    }
    switch (action) {
    case Menu: {
        // The click point for the mouse, the icon for the keyboard. Under the oldest protocol,
        // where the pointer is now: the shell sends this notification, so the position of the
        // last message taken from our queue is stale.
        POINT at{GET_X_LPARAM(anchor), GET_Y_LPARAM(anchor)};
        if (!version4)
            GetCursorPos(&at);
        // Shell_NotifyIcon's remarks on NIM_SETFOCUS: a menu the user cancels with Esc gives
        // the focus back to the notification area, however it was opened; otherwise the
        // keyboard stays with our hidden window. A click elsewhere gives the focus to what was
        // clicked: no asking back then.
        if (PopupAt(at) == TPopupMenu::TEnd::Escaped)
            Notify(NIM_SETFOCUS);
        break;
    }
    case Click:
        if (OnClick)
            OnClick(this);
        break;
    case DblClick:
        if (OnDblClick)
            OnDblClick(this);
        break;
    case None:
        break;
    }
}
