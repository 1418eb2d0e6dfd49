// Timers and the notification-area icon.
#pragma once

#include "Classes.h"
#include "Handles.h"
#include "UtilityWindow.h"

#include <functional>
#include <shellapi.h>

class TPopupMenu;

// A periodic OnTimer event. Its first tick comes within one interval of enabling it, since the
// timers of one interval share one system timer; Restart makes it a full interval.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner, unsigned interval = 1000, bool enabled = true);
    ~TTimer() override;
    bool Enabled() const noexcept { return FEnabled; }
    void SetEnabled(bool value);
    unsigned Interval() const noexcept { return FInterval; }
    void SetInterval(unsigned value);
    // Starts the interval afresh: the next tick comes a full interval from now.
    void Restart();

    TNotifyEvent OnTimer;

private:
    void Update();
    void Fire();
    unsigned FInterval;
    bool FEnabled;
    bool FRegistered = false;
    bool FInHandler = false;
};

// An icon in the notification area with a hint and a popup menu, opened by the right button or
// from the keyboard (Shift+F10, the menu key) where the shell speaks its version 4, else by the
// right button alone. It comes back by itself when the shell restarts, follows a shell that says
// it restarted but kept it, and leaves no dead icon behind.
class TTrayIcon : public TComponent {
public:
    static constexpr size_t MaxHint = 127;

    // How the icon's window lets a message from a process of a lower integrity level through;
    // tests watch what is asked.
    using TMessageFilter =
        std::function<BOOL(HWND window, UINT message, DWORD action, PCHANGEFILTERSTRUCT status)>;

    // The system's own, which the icon asks unless told otherwise.
    static TMessageFilter SystemMessageFilter() { return ChangeWindowMessageFilterEx; }

    explicit TTrayIcon(TComponent* AOwner,
                       const TMessageFilter& messageFilter = SystemMessageFilter());
    ~TTrayIcon() override;

    HICON Icon() const noexcept { return FIcon; }
    void SetIcon(HICON icon); // not owned
    const String& Hint() const noexcept { return FHint; }
    void SetHint(const String& hint); // keeps at most MaxHint characters
    bool Visible() const noexcept { return FVisible; }
    void SetVisible(bool value);
    // Whether the shell said it holds the icon.
    bool Shown() const noexcept { return FAdded; }
    // The notification version the shell agreed to for the icon: 4, or 0 for the oldest.
    UINT Version() const noexcept { return FVersion; }

    TPopupMenu* PopupMenu = nullptr;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;

    HWND Handle() const noexcept { return FWindow.Handle(); }
    static constexpr UINT CallbackMessage = WM_APP + 1;
    static constexpr UINT ID = 1;

    // How the icon talks to the shell; tests put a shell of another age in between.
    std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)> ShellNotifyIcon = Shell_NotifyIconW;

private:
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void Notification(UINT event, WPARAM anchor);
    bool Notify(DWORD message);
    void Place(DWORD first);
    void Update();
    void PopupAt(POINT at);

    TUtilityWindow FWindow;
    UINT FTaskbarCreated;
    HICON FIcon = nullptr;
    String FHint;
    bool FVisible = false;
    bool FAdded = false;
    UINT FVersion = 0;
};
