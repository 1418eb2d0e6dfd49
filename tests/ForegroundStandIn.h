// The foreground lock as Windows keeps it, for the application's `SetForegroundWindowProc` seam.
#pragma once

#include "TestSupport.h"

#include <commctrl.h>
#include <utility>
#include <vector>

// Written from Microsoft's documentation of SetForegroundWindow, AllowSetForegroundWindow and
// LockSetForegroundWindow (their remarks), where Wine 8 has no lock and hands the foreground to
// any window that asks:
// - a process may take the foreground only if it is the foreground process, or there is no
//   foreground window, or it received the last input event, or a process that could take the
//   foreground let it (AllowSetForegroundWindow); and not while the foreground process has
//   locked the foreground (LockSetForegroundWindow);
// - the right given by AllowSetForegroundWindow is lost at the user's next input, unless that
//   input goes to the process let, and at the next such call for another process;
// - the lock goes when the user makes the system change the foreground (a click on a window in
//   the background);
// - a refused request changes nothing (Windows flashes the window's taskbar button, which the
//   overlay does not have).
// The shell lets the program whose notification-area icon the user chose take the foreground
// (the user's input went to the shell, which may), before it sends the icon's notification.
// Not modelled: a process started by the foreground one, debugging, the lock's time-out. One test
// process stands in for several: each thread with windows is a process of its own (a window on
// another thread has its own input queue, as another program's has), and the thread that asks is
// the process asking.
class TForegroundStandIn {
public:
    // Where the user's input went when it went to the taskbar.
    static constexpr DWORD Shell = 0;

    TForegroundStandIn()
        : FSaved(Application->SetForegroundWindowProc), FOuter(std::exchange(Current(), this)) {
        Application->SetForegroundWindowProc = Requested;
    }
    ~TForegroundStandIn() {
        Application->SetForegroundWindowProc = FSaved;
        Current() = FOuter;
    }
    TForegroundStandIn(const TForegroundStandIn&) = delete;
    TForegroundStandIn& operator=(const TForegroundStandIn&) = delete;

    static DWORD ProcessOf(HWND window) {
        return window ? GetWindowThreadProcessId(window, nullptr) : Shell;
    }

    // The user clicks a window: the system brings it to the foreground itself, and the input
    // goes to its process.
    void UserClicks(HWND window) {
        Input(ProcessOf(window));
        FLockedBy.reset();
        SetForegroundWindow(window);
    }
    // A key as the keyboard makes it: it goes to the foreground window's process.
    void UserTypes(WORD key) {
        Input(ProcessOf(GetForegroundWindow()));
        SendKey(key);
    }
    // The user chooses a program's icon in the notification area (a click, or Win+B, the arrows
    // and Enter): the system moves the foreground to the taskbar, the input goes to the shell,
    // and the shell lets that program take the foreground.
    void UserChoosesIconOf(DWORD process) {
        Input(Shell);
        FLockedBy.reset();
        FAllowed = process;
    }
    // LockSetForegroundWindow(LSFW_LOCK) by a process: only the foreground process may.
    bool Lock(DWORD process) {
        if (process != ProcessOf(GetForegroundWindow()))
            return false;
        FLockedBy = process;
        return true;
    }

    std::vector<HWND> Granted, Refused; // the windows asked for, as answered

    // ---- the z-order under the lock -------------------------------------------------------
    // SetWindowPos's remarks: to bring a window to the top (HWND_TOP), the process that owns it
    // must have the right to take the foreground. Wine 8 moves any window to the top. Held to
    // that rule from here on, a window of this process stays where it is in the z-order when
    // it is moved or shown to the top (ShowWindow of a window it does not activate places it as
    // SetWindowPos would) by a process that may not take the foreground; the rest of the call
    // holds. Making a window topmost and back (HWND_TOPMOST, HWND_NOTOPMOST) is no bringing to
    // the top of the band and needs no right. Until the stand-in goes.
    void HoldToTheZOrderRule(HWND window) {
        if (SetWindowSubclass(window, KeepZOrder, 0, reinterpret_cast<DWORD_PTR>(this)))
            FZOrderHeld.windows.push_back(window);
    }
    std::vector<HWND> KeptInPlace; // the windows whose move to the top was refused

private:
    static LRESULT CALLBACK KeepZOrder(HWND window, UINT msg, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR, DWORD_PTR data) {
        if (msg == WM_WINDOWPOSCHANGING) {
            auto& pos = *reinterpret_cast<WINDOWPOS*>(lParam);
            auto* self = reinterpret_cast<TForegroundStandIn*>(data);
            if (!(pos.flags & SWP_NOZORDER) && pos.hwndInsertAfter == HWND_TOP &&
                !self->MayTakeForeground(ProcessOf(window))) {
                pos.flags |= SWP_NOZORDER;
                self->KeptInPlace.push_back(window);
            }
        }
        return DefSubclassProc(window, msg, wParam, lParam);
    }
    // The right that a request for the foreground would be granted on (Request, below).
    bool MayTakeForeground(DWORD caller) const {
        const HWND foreground = GetForegroundWindow();
        const bool locked = FLockedBy && *FLockedBy != caller;
        return !locked && (caller == ProcessOf(foreground) || !foreground || FLastInput == caller ||
                           (FAllowed && *FAllowed == caller));
    }
    struct TZOrderHeld {
        std::vector<HWND> windows;
        ~TZOrderHeld() {
            for (HWND window : windows)
                if (IsWindow(window))
                    RemoveWindowSubclass(window, KeepZOrder, 0);
        }
    } FZOrderHeld;
    // ---- end of the z-order under the lock ------------------------------------------------

    void Input(DWORD process) {
        if (FAllowed && *FAllowed != process)
            FAllowed.reset();
        FLastInput = process;
    }

    // The seam is a plain function: it finds the stand-in in place.
    static TForegroundStandIn*& Current() {
        static TForegroundStandIn* current = nullptr;
        return current;
    }
    static BOOL WINAPI Requested(HWND window) { return Current()->Request(window); }

    BOOL Request(HWND window) {
        const DWORD caller = GetCurrentThreadId();
        const HWND foreground = GetForegroundWindow();
        const DWORD inFront = ProcessOf(foreground);
        const bool locked = (FLockedBy && *FLockedBy != caller) || AMenuIsActive();
        const bool may = caller == inFront || !foreground || FLastInput == caller ||
                         (FAllowed && *FAllowed == caller);
        if (locked || !may) {
            Refused.push_back(window);
            return FALSE;
        }
        Granted.push_back(window);
        return SetForegroundWindow(window);
    }

    // ---- begin: open menus ------------------------------------------------------------------
    // SetForegroundWindow's remarks: a process may take the foreground only while "no menus
    // are active", whoever asks. Wine hands it over with a menu open. A menu is active while its
    // loop runs (the thread's GUI_INMENUMODE or GUI_POPUPMENUMODE) or its window is on the
    // screen; the test process's own threads stand for every process.
    static bool AMenuIsActive() {
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        if (GetGUIThreadInfo(GetCurrentThreadId(), &info) &&
            (info.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE)))
            return true;
        return !OurVisibleWindows(L"#32768").empty();
    }
    // ---- end: open menus --------------------------------------------------------------------

    decltype(TApplication::SetForegroundWindowProc) FSaved;
    TForegroundStandIn* FOuter;
    std::optional<DWORD> FLastInput; // nobody yet
    std::optional<DWORD> FAllowed;
    std::optional<DWORD> FLockedBy;
};
