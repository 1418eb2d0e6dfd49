// A notification icon's menu as Windows tracks it, for a popup menu's `TrackPopupMenuProc` seam.
#pragma once

#include "TestSupport.h"

#include "Menus.h"

#include <set>
#include <vector>

// Written from the remarks of TrackPopupMenu and TrackPopupMenuEx, where Wine 8 closes a menu on
// a click elsewhere whatever the foreground and opens every menu alike:
// - the window that owns a notification icon's menu (its top-level window) must be the
//   foreground window when the menu opens; otherwise the menu does not disappear when the user
//   clicks outside it;
// - with the owner in the foreground, the next opening of the menu appears and then at once
//   disappears, unless the program made its thread switch tasks first: a benign message posted
//   to the owner or its thread after the menu returned, and taken from the queue since.
// Not modelled: a menu owned by a child window, menus of several threads.
class TMenuStandIn {
public:
    explicit TMenuStandIn(TPopupMenu& menu)
        : FMenu(menu), FSaved(menu.TrackPopupMenuProc),
          FQueue(SetWindowsHookExW(WH_GETMESSAGE, Taken, nullptr, GetCurrentThreadId())) {
        Current() = this;
        FMenu.TrackPopupMenuProc = Tracked;
    }
    ~TMenuStandIn() {
        FMenu.TrackPopupMenuProc = FSaved;
        UnhookWindowsHookEx(FQueue);
        Current() = nullptr;
    }
    TMenuStandIn(const TMenuStandIn&) = delete;
    TMenuStandIn& operator=(const TMenuStandIn&) = delete;
    bool Hooked() const { return FQueue != nullptr; }

    struct TOpening {
        bool ownerInFront; // the owner was the foreground window as the menu opened
        bool vanished;     // it appeared and went at once
    };
    std::vector<TOpening> Openings;
    int ClicksIgnored = 0; // clicks outside a menu that stayed open

private:
    enum class TMode { Normal, Sticky, Vanishing };

    // The seam is a plain function: it finds the stand-in of this thread.
    static BOOL WINAPI Tracked(HMENU handle, UINT flags, int x, int y, HWND owner,
                               LPTPMPARAMS params) {
        return Current()->Track(handle, flags, x, y, owner, params);
    }

    BOOL Track(HMENU handle, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params) {
        const HWND top = GetAncestor(owner, GA_ROOT);
        const bool inFront = GetForegroundWindow() == (top ? top : owner);
        const bool vanishes = inFront && FAwaitingPost.count(owner) > 0;
        Openings.push_back({inFront, vanishes});
        FMode = !inFront ? TMode::Sticky : vanishes ? TMode::Vanishing : TMode::Normal;
        BOOL result = FALSE;
        {
            const UniqueHook watch(
                SetWindowsHookExW(WH_MSGFILTER, InMenu, nullptr, GetCurrentThreadId()));
            result = FSaved(handle, flags, x, y, owner, params);
        }
        FMode = TMode::Normal;
        FAwaitingPost.insert(owner);
        return result;
    }

    static TMenuStandIn*& Current() {
        static thread_local TMenuStandIn* current = nullptr;
        return current;
    }

    // What the menu's own loop takes from the queue, before it acts on it.
    static LRESULT CALLBACK InMenu(int code, WPARAM wParam, LPARAM lParam) {
        const LRESULT next = CallNextHookEx(nullptr, code, wParam, lParam);
        TMenuStandIn* self = Current();
        if (code != MSGF_MENU || !self)
            return next;
        const MSG& msg = *reinterpret_cast<const MSG*>(lParam);
        if (self->FMode == TMode::Vanishing) {
            self->FMode = TMode::Normal;
            EndMenu();
            return TRUE;
        }
        const bool press = msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN ||
                           msg.message == WM_MBUTTONDOWN || msg.message == WM_LBUTTONDBLCLK ||
                           msg.message == WM_RBUTTONDBLCLK;
        if (self->FMode == TMode::Sticky && press && !OnAMenu(msg)) {
            ++self->ClicksIgnored;
            return TRUE; // not for the menu: it stays open
        }
        return next;
    }

    // The menu's loop reads a button's point from lParam, in screen coordinates.
    static bool OnAMenu(const MSG& msg) {
        const POINT at{static_cast<short>(LOWORD(msg.lParam)),
                       static_cast<short>(HIWORD(msg.lParam))};
        for (HWND menu : OurVisibleWindows(L"#32768")) {
            RECT r{};
            GetWindowRect(menu, &r);
            if (PtInRect(&r, at))
                return true;
        }
        return false;
    }

    // A message posted to the owner or to its thread, taken from the queue after the menu
    // returned: the switch the remarks ask for. Timers, painting and input are no such post.
    static LRESULT CALLBACK Taken(int code, WPARAM removed, LPARAM lParam) {
        TMenuStandIn* self = Current();
        if (code == HC_ACTION && removed == PM_REMOVE && self) {
            const MSG& msg = *reinterpret_cast<const MSG*>(lParam);
            const bool generated = msg.message == WM_TIMER || msg.message == WM_PAINT ||
                                   (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) ||
                                   (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST);
            if (!generated) {
                if (msg.hwnd)
                    self->FAwaitingPost.erase(msg.hwnd);
                else
                    self->FAwaitingPost.clear();
            }
        }
        return CallNextHookEx(nullptr, code, removed, lParam);
    }

    TPopupMenu& FMenu;
    decltype(TPopupMenu::TrackPopupMenuProc) FSaved;
    HHOOK FQueue;
    TMode FMode = TMode::Normal;
    std::set<HWND> FAwaitingPost; // owners of a menu that returned, not yet switched
};
