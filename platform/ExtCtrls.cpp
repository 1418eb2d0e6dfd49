#include "ExtCtrls.h"

#include "Forms.h"
#include "Menus.h"

#include <algorithm>
#include <shellapi.h>
#include <windowsx.h>

// ---- TUtilityWindow ------------------------------------------------------------------------

TUtilityWindow::TUtilityWindow(bool messageOnly, THandler handler) : FHandler(std::move(handler)) {
    static const ATOM atom = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TavrinUtilityWindow";
        return RegisterClassExW(&wc);
    }();
    (void)atom;
    FHandle.reset(CreateWindowExW(
        messageOnly ? 0 : WS_EX_TOOLWINDOW, L"TavrinUtilityWindow", nullptr, WS_POPUP, 0, 0, 0, 0,
        messageOnly ? HWND_MESSAGE : nullptr, nullptr, GetModuleHandleW(nullptr), this));
    if (!FHandle)
        throw Exception(L"Cannot create a hidden window");
}

LRESULT CALLBACK TUtilityWindow::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE)
        SetWindowLongPtrW(
            hwnd, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<TUtilityWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_NCDESTROY)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    else if (self && self->FHandler) {
        try {
            LRESULT result = 0;
            if (self->FHandler(msg, wParam, lParam, result))
                return result;
        } catch (...) {
            HandleCallbackException();
            return 0;
        }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---- TTimer ---------------------------------------------------------------------------------

TTimerHub::TTimerHub()
    : FWindow(true, [this](UINT msg, WPARAM wParam, LPARAM, LRESULT&) {
          return msg == WM_TIMER && Tick(static_cast<unsigned>(wParam));
      }) {}

TTimerHub::~TTimerHub() {
    for (TTimer* timer : FTimers)
        timer->FRegistered = false;
}

void TTimerHub::Add(TTimer* timer) {
    const bool first = std::none_of(FTimers.begin(), FTimers.end(),
                                    [&](TTimer* t) { return t->FInterval == timer->FInterval; });
    FTimers.push_back(timer);
    timer->FRegistered = true;
    // The system timer's id is its interval.
    if (first && !SetTimer(FWindow.Handle(), timer->FInterval, timer->FInterval, nullptr))
        throw Exception(L"Not enough timers available");
}

void TTimerHub::Remove(TTimer* timer) {
    FTimers.erase(std::remove(FTimers.begin(), FTimers.end(), timer), FTimers.end());
    timer->FRegistered = false;
    if (std::none_of(FTimers.begin(), FTimers.end(),
                     [&](TTimer* t) { return t->FInterval == timer->FInterval; }))
        KillTimer(FWindow.Handle(), timer->FInterval);
}

bool TTimerHub::Tick(unsigned interval) {
    // A handler may enable, disable or free timers: walk a copy and check each is still here.
    const std::vector<TTimer*> due = FTimers;
    for (TTimer* timer : due)
        if (timer->FInterval == interval &&
            std::find(FTimers.begin(), FTimers.end(), timer) != FTimers.end())
            timer->Fire();
    return true;
}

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
        if (FRegistered)
            Application->TimerHub().Remove(this);
        FInterval = value;
        Update();
    }
}

void TTimer::Update() {
    const bool wanted = FEnabled && FInterval > 0;
    if (wanted && !FRegistered)
        Application->TimerHub().Add(this);
    else if (!wanted && FRegistered)
        Application->TimerHub().Remove(this);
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
        FAdded = Notify(NIM_ADD);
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
        FAdded = Notify(NIM_ADD); // the shell may not have been there before
}

bool TTrayIcon::Notify(DWORD message) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = FWindow.Handle();
    data.uID = 1;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = CallbackMessage;
    data.hIcon = FIcon;
    lstrcpynW(data.szTip, FHint.c_str(), static_cast<int>(std::size(data.szTip)));
    return Shell_NotifyIconW(message, &data) != FALSE;
}

bool TTrayIcon::HandleMessage(UINT msg, WPARAM, LPARAM lParam, LRESULT& result) {
    if (msg == FTaskbarCreated) {
        // The shell restarted and forgot every icon.
        if (FVisible)
            FAdded = Notify(NIM_ADD);
        result = 0;
        return true;
    }
    if (msg != CallbackMessage)
        return false;
    switch (LOWORD(lParam)) {
    case WM_RBUTTONUP:
        if (PopupMenu) {
            // Signed coordinates: monitors left of or above the primary one are negative.
            const DWORD pos = GetMessagePos();
            PopupMenu->Popup(GET_X_LPARAM(pos), GET_Y_LPARAM(pos), FWindow.Handle());
        }
        break;
    case WM_LBUTTONUP:
        if (OnClick)
            OnClick(this);
        break;
    case WM_LBUTTONDBLCLK:
        if (OnDblClick)
            OnDblClick(this);
        break;
    }
    result = 0;
    return true;
}
