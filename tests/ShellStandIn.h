// A notification area that treats icons as Windows' shell does, for the tray icon's
// `ShellNotifyIcon` seam.
#pragma once

#include "TestSupport.h"

#include <algorithm>
#include <functional>
#include <map>
#include <thread>
#include <utility>
#include <vector>

// Written from Microsoft's documentation of Shell_NotifyIcon and of the taskbar's
// "TaskbarCreated" message, where Wine 8's notification area is more lenient or never does it:
// - NIM_ADD of an icon the shell holds already fails, and NIM_MODIFY, NIM_SETVERSION and
//   NIM_DELETE of one it does not hold fail;
// - the version is the icon's: it is set after each NIM_ADD, and forgotten with the icon;
// - the shell broadcasts "TaskbarCreated" to every top-level window when it starts, and also on
//   a new scale, a docked monitor or a remote connection, where it still holds every icon;
// - a busy shell times a call out (FALSE, ERROR_TIMEOUT) and may carry it out all the same;
// - with no taskbar yet (Explorer still starting at log-on) every call fails and none is carried
//   out, and nothing says when the taskbar comes unless it broadcasts "TaskbarCreated";
// - under version 4 the standard hint is suppressed unless the icon's add or change carried
//   NIF_SHOWTIP (NOTIFYICONDATA, uFlags); Wine shows the hint whatever the flags;
// - the callback message's shape is the icon's version (NOTIFYICONDATA, uCallbackMessage):
//   version 4 puts the event in the low word of lParam and the icon's id in the high word, with
//   the anchor's coordinates in wParam; the oldest protocol puts the id in wParam and the event
//   alone in lParam. The keyboard's menu request (Shift+F10, the menu key) is WM_CONTEXTMENU
//   alone under version 4 and a right-button press and release under the oldest; a right click
//   under version 4 is the button's press and release followed by WM_CONTEXTMENU;
// - NIM_SETFOCUS gives the keyboard focus back to an icon the shell holds;
// - a shell older than version 4 (before Windows Vista) refuses it, and the icon keeps the
//   oldest protocol (NewestVersion).
class TShellStandIn {
public:
    struct TIcon {
        HICON icon = nullptr;
        String tip;
        bool showTip = false; // NIF_SHOWTIP in the last add or change
        UINT version = 0;
        UINT callback = 0;
        // The hint a user sees while the pointer rests on the icon.
        String ShownHint() const {
            return version >= NOTIFYICON_VERSION_4 && !showTip ? String() : tip;
        }
    };
    std::map<std::pair<HWND, UINT>, TIcon> Icons;
    std::vector<DWORD> Calls; // every message the shell was given, in order
    int TimeOuts = 0;         // the next this many calls are carried out but time out
    int VersionTimeOuts = 0;  // the next this many version requests are carried out but time out
    int Refusals = 0;         // the next this many calls fail: no taskbar yet
    UINT NewestVersion = NOTIFYICON_VERSION_4; // 0: a shell that knows no version 4

    std::function<BOOL(DWORD, NOTIFYICONDATAW*)> Seam() {
        return [this](DWORD message, NOTIFYICONDATAW* data) { return Notify(message, *data); };
    }

    // Whether the version was asked for since the call of that index.
    bool VersionAskedSince(size_t call) const {
        return std::find(Calls.begin() + static_cast<std::ptrdiff_t>(std::min(call, Calls.size())),
                         Calls.end(), static_cast<DWORD>(NIM_SETVERSION)) != Calls.end();
    }

    const TIcon* Find(HWND window, UINT id = TTrayIcon::ID) const {
        const auto it = Icons.find({window, id});
        return it == Icons.end() ? nullptr : &it->second;
    }

    // The shell starts again, with every icon gone or every icon kept, and says so to every
    // top-level window; the test's thread takes the broadcast from its queue.
    void Restart(bool keepIcons) {
        if (!keepIcons)
            Icons.clear();
        const size_t before = Calls.size();
        PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        PumpUntil([&] { return Calls.size() > before; });
        Pump();
    }

    // How often the shell was given a message since the call of that index.
    int CountSince(size_t call, DWORD message) const {
        return static_cast<int>(
            std::count(Calls.begin() + static_cast<std::ptrdiff_t>(std::min(call, Calls.size())),
                       Calls.end(), message));
    }

    // One notification about the icon, in the shape of the version the shell holds for it, sent
    // as the shell sends it: from a thread of its own without waiting, and taken when this
    // thread next looks at its queue (which a menu it opens keeps busy until it closes).
    void Send(HWND window, UINT event, POINT anchor, UINT id = TTrayIcon::ID) {
        const TIcon* held = Find(window, id);
        ASSERT_TRUE(held) << "the shell holds no such icon";
        const bool version4 = held->version >= NOTIFYICON_VERSION_4;
        const WPARAM wParam =
            version4 ? MAKEWPARAM(static_cast<WORD>(anchor.x), static_cast<WORD>(anchor.y)) : id;
        const LPARAM lParam = version4 ? MAKELPARAM(event, id) : static_cast<LPARAM>(event);
        const UINT callback = held->callback;
        std::thread([=] { SendNotifyMessageW(window, callback, wParam, lParam); }).join();
        Pump();
    }
    // The user asks for the icon's menu from the keyboard with the icon at `iconAt`.
    void MenuFromKeyboard(HWND window, POINT iconAt) {
        const TIcon* held = Find(window);
        ASSERT_TRUE(held) << "the shell holds no such icon";
        if (held->version >= NOTIFYICON_VERSION_4) {
            Send(window, WM_CONTEXTMENU, iconAt);
        } else {
            Send(window, WM_RBUTTONDOWN, iconAt);
            Send(window, WM_RBUTTONUP, iconAt);
        }
    }
    // A right click on the icon at `at`.
    void RightClick(HWND window, POINT at) {
        const TIcon* held = Find(window);
        ASSERT_TRUE(held) << "the shell holds no such icon";
        const bool version4 = held->version >= NOTIFYICON_VERSION_4;
        Send(window, WM_RBUTTONDOWN, at);
        Send(window, WM_RBUTTONUP, at);
        if (version4)
            Send(window, WM_CONTEXTMENU, at);
    }

private:
    BOOL Notify(DWORD message, const NOTIFYICONDATAW& data) {
        Calls.push_back(message);
        if (Refusals > 0) {
            --Refusals;
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        const std::pair<HWND, UINT> key{data.hWnd, data.uID};
        const auto held = Icons.find(key);
        bool done = false;
        switch (message) {
        case NIM_ADD:
            if (held == Icons.end()) {
                Icons[key] = Changed(TIcon{}, data);
                done = true;
            }
            break;
        case NIM_MODIFY:
            if (held != Icons.end()) {
                held->second = Changed(held->second, data);
                done = true;
            }
            break;
        case NIM_SETVERSION:
            if (held != Icons.end() && data.uVersion <= NewestVersion) {
                held->second.version = data.uVersion;
                done = true;
            }
            break;
        case NIM_DELETE:
            if (held != Icons.end()) {
                Icons.erase(held);
                done = true;
            }
            break;
        case NIM_SETFOCUS:
            done = held != Icons.end();
            break;
        }
        if (message == NIM_SETVERSION && done && VersionTimeOuts > 0) {
            --VersionTimeOuts;
            SetLastError(ERROR_TIMEOUT);
            return FALSE;
        }
        if (TimeOuts > 0) {
            --TimeOuts;
            SetLastError(ERROR_TIMEOUT);
            return FALSE;
        }
        return done ? TRUE : FALSE;
    }

    static TIcon Changed(TIcon icon, const NOTIFYICONDATAW& data) {
        if (data.uFlags & NIF_ICON)
            icon.icon = data.hIcon;
        if (data.uFlags & NIF_TIP)
            icon.tip = data.szTip;
        icon.showTip = (data.uFlags & NIF_SHOWTIP) != 0;
        if (data.uFlags & NIF_MESSAGE)
            icon.callback = data.uCallbackMessage;
        return icon;
    }
};

// A tray icon taken out of Wine's notification area into a stand-in's for a scope, the primary
// monitor's DPI read from `dpi` where one is given, and put back before the stand-in goes.
class TIconInStandIn {
public:
    TIconInStandIn(TTrayIcon& icon, TShellStandIn& shell, const int* dpi = nullptr) : FIcon(icon) {
        FIcon.SetVisible(false);
        FIcon.ShellNotifyIcon = shell.Seam();
        if (dpi)
            FIcon.PrimaryDpi = [dpi] { return *dpi; };
        FIcon.SetVisible(true);
    }
    ~TIconInStandIn() {
        FIcon.SetVisible(false);
        FIcon.ShellNotifyIcon = Shell_NotifyIconW;
        FIcon.PrimaryDpi = PrimaryMonitorDpi;
    }
    TIconInStandIn(const TIconInStandIn&) = delete;
    TIconInStandIn& operator=(const TIconInStandIn&) = delete;

private:
    TTrayIcon& FIcon;
};
