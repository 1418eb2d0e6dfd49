// Timers and the notification-area icon.
#pragma once

#include "Classes.h"
#include "Dpi.h"
#include "Handles.h"
#include "Menus.h"
#include "UtilityWindow.h"

#include <functional>
#include <memory>
#include <shellapi.h>

class TApplication;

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
// it restarted but kept it, keeps trying while a shell that is still starting refuses it, and
// leaves no dead icon behind.
class TTrayIcon : public TComponent {
public:
    static constexpr size_t MaxHint = 127;
    // While the shell refuses the icon, it is offered again this often.
    static constexpr UINT RetryInterval = 3000;
    static constexpr UINT_PTR RetryTimer = 1; // on the icon's window
    // The picture at a size in pixels.
    using TIconSource = std::function<HICON(int size)>;

    // How the icon's window lets a message from a process of a lower integrity level through;
    // tests watch what is asked. A plain function: a std::function would bring its type-erasure
    // code and type information into the program for this one call.
    using TMessageFilter = BOOL(WINAPI*)(HWND window, UINT message, DWORD action,
                                         PCHANGEFILTERSTRUCT status);

    // The system's own, which the icon asks unless told otherwise.
    static TMessageFilter SystemMessageFilter() { return ChangeWindowMessageFilterEx; }

    // Where the icon hears the shell: a hidden window of its own, or the application's window,
    // which spares the start-up a top-level window (under Wine an X window each). The shell
    // tells icons apart by window and id, so one icon at a time may sit on the application's.
    enum class TWindowPlace { Own, Application };

    explicit TTrayIcon(TComponent* AOwner, TMessageFilter messageFilter = SystemMessageFilter(),
                       TWindowPlace place = TWindowPlace::Own);
    ~TTrayIcon() override;

    // The picture the shell gets now: the small-icon size at the primary monitor's DPI.
    HICON Icon() const;
    void SetIcon(HICON icon); // the same picture at every scale; not owned
    // Asked for a picture each time the icon goes to the shell; the pictures are not owned.
    void SetIconSource(TIconSource source);
    // Hands the shell the icon again, at the size of the primary monitor's DPI now.
    void Refresh() { Update(); }
    const String& Hint() const noexcept { return FHint; }
    void SetHint(const String& hint); // keeps at most MaxHint characters
    bool Visible() const noexcept { return FVisible; }
    void SetVisible(bool value);
    // Whether the shell said it holds the icon.
    bool Shown() const noexcept { return FAdded; }
    // The notification version the shell agreed to for the icon: 4, or 0 for the oldest.
    UINT Version() const noexcept { return FVersion; }
    // What the icon's window lets through from below its integrity level with: the one given.
    TMessageFilter MessageFilter() const noexcept { return FMessageFilter; }

    TPopupMenu* PopupMenu = nullptr;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;

    HWND Handle() const noexcept { return FHandle; }
    static constexpr UINT CallbackMessage = WM_APP + 1;
    static constexpr UINT ID = 1;

    // How the icon talks to the shell; tests put a shell of another age in between.
    std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)> ShellNotifyIcon = Shell_NotifyIconW;
    // The scale of the notification area, on whichever monitor the taskbar that holds it is,
    // read each time the icon goes to the shell: the hidden window hears of no DPI change of its
    // own. Tests put another scale in.
    std::function<int()> PrimaryDpi = NotificationAreaDpi;

private:
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void Notification(UINT event, WPARAM anchor, bool version4);
    bool Notify(DWORD message);
    void Place(DWORD first);
    void Update();
    void KeepTrying(bool refused);
    TPopupMenu::TEnd PopupAt(POINT at);

    TMessageFilter FMessageFilter;
    std::unique_ptr<TUtilityWindow> FOwnWindow;
    TApplication* FApplication = nullptr; // whose window it listens on, if not its own
    HWND FHandle = nullptr;
    UINT FTaskbarCreated;
    HICON FIcon = nullptr;
    TIconSource FIconSource;
    String FHint;
    bool FVisible = false;
    bool FAdded = false;
    UINT FVersion = 0;
    bool FRetrying = false;
};
