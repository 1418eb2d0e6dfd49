// Timers, the notification-area icon, and the hidden window both of them listen on.
#pragma once

#include "Classes.h"
#include "Handles.h"

#include <functional>
#include <vector>

class TPopupMenu;

// A hidden window of our own class whose messages go to one handler. A message-only window
// cannot hear broadcasts, so the tray icon asks for a hidden top-level one.
class TUtilityWindow {
public:
    using THandler = std::function<bool(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)>;
    TUtilityWindow(bool messageOnly, THandler handler);
    HWND Handle() const noexcept { return FHandle.get(); }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    THandler FHandler;
    UniqueWindow FHandle;
};

class TTimer;

// Every timer of the program with the same interval ticks from one system timer, so that an
// idle program wakes once a period rather than once per timer.
class TTimerHub {
public:
    TTimerHub();
    ~TTimerHub();
    void Add(TTimer* timer);
    void Remove(TTimer* timer);

private:
    bool Tick(unsigned interval);
    TUtilityWindow FWindow;
    std::vector<TTimer*> FTimers; // enabled ones, in the order they were enabled
};

// A periodic OnTimer event. Its first tick comes within one interval of enabling it.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner, unsigned interval = 1000, bool enabled = true);
    ~TTimer() override;
    bool Enabled() const noexcept { return FEnabled; }
    void SetEnabled(bool value);
    unsigned Interval() const noexcept { return FInterval; }
    void SetInterval(unsigned value);

    TNotifyEvent OnTimer;

private:
    friend class TTimerHub;
    void Update();
    void Fire();
    unsigned FInterval;
    bool FEnabled;
    bool FRegistered = false;
    bool FInHandler = false;
};

// An icon in the notification area with a hint and a popup menu opened by the right button.
// It comes back by itself when the shell restarts and leaves no dead icon behind.
class TTrayIcon : public TComponent {
public:
    static constexpr size_t MaxHint = 127;

    explicit TTrayIcon(TComponent* AOwner);
    ~TTrayIcon() override;

    HICON Icon() const noexcept { return FIcon; }
    void SetIcon(HICON icon); // not owned
    const String& Hint() const noexcept { return FHint; }
    void SetHint(const String& hint); // keeps at most MaxHint characters
    bool Visible() const noexcept { return FVisible; }
    void SetVisible(bool value);
    // Whether the shell holds the icon now.
    bool Shown() const noexcept { return FAdded; }

    TPopupMenu* PopupMenu = nullptr;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;

    HWND Handle() const noexcept { return FWindow.Handle(); }
    static constexpr UINT CallbackMessage = WM_APP + 1;

private:
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    bool Notify(DWORD message);
    void Update();

    TUtilityWindow FWindow;
    UINT FTaskbarCreated;
    HICON FIcon = nullptr;
    String FHint;
    bool FVisible = false;
    bool FAdded = false;
};
