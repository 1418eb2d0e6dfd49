// A notification area that treats icons as Windows' shell does, for the tray icon's
// `ShellNotifyIcon` seam.
#pragma once

#include "TestSupport.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// Written from Microsoft's documentation of Shell_NotifyIcon and of the taskbar's
// "TaskbarCreated" message, where Wine 8's notification area is more lenient or never does it:
// - NIM_ADD of an icon the shell holds already fails, and NIM_MODIFY, NIM_SETVERSION and
//   NIM_DELETE of one it does not hold fail;
// - the version is the icon's: it is set after each NIM_ADD, and forgotten with the icon;
// - the shell broadcasts "TaskbarCreated" to every top-level window when it starts, and also on
//   a new scale, a docked monitor or a remote connection, where it still holds every icon;
// - a busy shell times a call out (FALSE, ERROR_TIMEOUT) and may carry it out all the same.
class TShellStandIn {
public:
    struct TIcon {
        HICON icon = nullptr;
        String tip;
        UINT version = 0;
        UINT callback = 0;
    };
    std::map<std::pair<HWND, UINT>, TIcon> Icons;
    std::vector<DWORD> Calls; // every message the shell was given, in order
    int TimeOuts = 0;         // the next this many calls are carried out but time out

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

private:
    BOOL Notify(DWORD message, const NOTIFYICONDATAW& data) {
        Calls.push_back(message);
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
            if (held != Icons.end() && data.uVersion <= NOTIFYICON_VERSION_4) {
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
        if (data.uFlags & NIF_MESSAGE)
            icon.callback = data.uCallbackMessage;
        return icon;
    }
};
