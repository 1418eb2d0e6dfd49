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
            this, FInterval, [this] { Fire(); }, [this] { FRegistered = false; });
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

TTrayIcon::TTrayIcon(TComponent* AOwner)
    : TComponent(AOwner), FWindow(false,
                                  [this](UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
                                      return HandleMessage(msg, wParam, lParam, result);
                                  }),
      FTaskbarCreated(RegisterWindowMessageW(L"TaskbarCreated")) {}

TTrayIcon::~TTrayIcon() {
    if (FAdded)
        Notify(NIM_DELETE);
}

void TTrayIcon::SetIcon(HICON icon) {
    FIcon = icon;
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
    if (FVisible)
        FAdded = Add();
    else if (FAdded) {
        Notify(NIM_DELETE);
        FAdded = false;
    }
}

void TTrayIcon::Update() {
    if (!FVisible)
        return;
    if (FAdded)
        Notify(NIM_MODIFY);
    else
        FAdded = Add(); // the shell may not have been there before
}

// The shell forgets the version with the icon, so every add asks for it again. Version 4 reports
// the keyboard's menu request with the icon as its anchor; a shell that refuses it keeps the
// oldest protocol, where the keyboard arrives as a right-button release.
bool TTrayIcon::Add() {
    FVersion = 0;
    if (!Notify(NIM_ADD))
        return false;
    if (Notify(NIM_SETVERSION))
        FVersion = NOTIFYICON_VERSION_4;
    return true;
}

bool TTrayIcon::Notify(DWORD message) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = FWindow.Handle();
    data.uID = ID;
    // Under version 4 the shell shows the hint only when asked to.
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = CallbackMessage;
    data.hIcon = FIcon;
    lstrcpynW(data.szTip, FHint.c_str(), static_cast<int>(std::size(data.szTip)));
    if (message == NIM_SETVERSION)
        data.uVersion = NOTIFYICON_VERSION_4;
    return ShellNotifyIcon && ShellNotifyIcon(message, &data) != FALSE;
}

void TTrayIcon::PopupAt(POINT at) {
    if (PopupMenu)
        PopupMenu->Popup(at.x, at.y, FWindow.Handle());
}

bool TTrayIcon::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    if (msg == FTaskbarCreated) {
        // The shell restarted and forgot every icon.
        if (FVisible)
            FAdded = Add();
        return true;
    }
    if (msg == WM_MENUCHAR && PopupMenu) {
        result = TPopupMenu::MenuChar(reinterpret_cast<HMENU>(lParam), LOWORD(wParam));
        return true;
    }
    if (msg != CallbackMessage)
        return false;
    if (FVersion >= NOTIFYICON_VERSION_4) {
        // wParam holds the anchor: the click point for the mouse, the icon for the keyboard.
        // The buttons' own notifications come as well; a left click, a double click and the
        // selection (NIN_SELECT, NIN_KEYSELECT) are the click events.
        switch (LOWORD(lParam)) {
        case WM_CONTEXTMENU:
            PopupAt({GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)});
            break;
        case NIN_SELECT:
        case NIN_KEYSELECT:
            if (OnClick)
                OnClick(this);
            break;
        case WM_LBUTTONDBLCLK:
            if (OnDblClick)
                OnDblClick(this);
            break;
        }
        return true;
    }
    switch (LOWORD(lParam)) {
    case WM_RBUTTONUP: {
        // Where the pointer is now: the shell sends this notification, so the position of the
        // last message taken from our queue is stale.
        POINT pos{};
        GetCursorPos(&pos);
        PopupAt(pos);
        break;
    }
    case WM_LBUTTONUP:
        if (OnClick)
            OnClick(this);
        break;
    case WM_LBUTTONDBLCLK:
        if (OnDblClick)
            OnDblClick(this);
        break;
    }
    return true;
}
