#include "Menus.h"

#include "Forms.h"

#include <algorithm>
#include <cwchar>
#include <utility>

TMenuItem::TMenuItem(TComponent* AOwner, const TMenuItemArgs& args)
    : TComponent(AOwner), FParent(args.Parent), FCaption(args.Caption), FChecked(args.Checked) {
    Name = args.Name;
    Tag = args.Tag;
    if (FParent)
        FParent->FItems.push_back(this);
}

TMenuItem::~TMenuItem() {
    for (TMenuItem* child : FItems)
        child->FParent = nullptr;
    if (FParent) {
        auto& siblings = FParent->FItems;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TMenuItem::Click() {
    if (OnClick)
        OnClick(this);
}

void TMenuItem::BuildInto(HMENU menu, std::vector<TMenuItem*>& commands) const {
    for (TMenuItem* item : FItems) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        if (item->IsLine()) {
            info.fMask = MIIM_FTYPE;
            info.fType = MFT_SEPARATOR;
        } else {
            info.fMask = MIIM_STRING | MIIM_STATE | MIIM_ID;
            info.dwTypeData = const_cast<wchar_t*>(item->FCaption.c_str());
            info.fState = (item->FChecked ? MFS_CHECKED : 0) | (item->FEnabled ? 0 : MFS_DISABLED);
            commands.push_back(item);
            info.wID = static_cast<UINT>(commands.size());
            if (!item->FItems.empty()) {
                info.fMask |= MIIM_SUBMENU;
                info.hSubMenu = CreatePopupMenu(); // freed with the parent menu
                item->BuildInto(info.hSubMenu, commands);
            }
        }
        InsertMenuItemW(menu, GetMenuItemCount(menu), TRUE, &info);
    }
}

TPopupMenu::TPopupMenu(TComponent* AOwner)
    : TComponent(AOwner), FItems(new TMenuItem(this, {.Name = L"Items"})) {}

HMENU TPopupMenu::Handle() {
    FCommands.clear();
    FHandle.reset(CreatePopupMenu());
    FItems->BuildInto(FHandle.get(), FCommands);
    return FHandle.get();
}

namespace {

// The menu's own loop hands each message it takes to the thread's message filter (MSGF_MENU):
// the last key or button press it saw tells an Esc from a click elsewhere. A hook procedure has
// no context of its own, so the menu that is open on this thread is found here.
thread_local bool* tLastPressWasEsc = nullptr;

LRESULT CALLBACK WatchMenuInput(int code, WPARAM wParam, LPARAM lParam) {
    if (code == MSGF_MENU && tLastPressWasEsc) {
        const MSG& msg = *reinterpret_cast<const MSG*>(lParam);
        const bool button = (msg.message >= WM_LBUTTONDOWN && msg.message <= WM_MBUTTONDBLCLK) ||
                            (msg.message >= WM_NCLBUTTONDOWN && msg.message <= WM_NCMBUTTONDBLCLK);
        if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN)
            *tLastPressWasEsc = msg.wParam == VK_ESCAPE;
        else if (button)
            *tLastPressWasEsc = false;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

TPopupMenu::TEnd TPopupMenu::Popup(int x, int y, HWND owner) {
    HMENU menu = Handle();
    Application->RequestForeground(owner);
    const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    bool lastPressWasEsc = false;
    int command = 0;
    {
        bool* outer = std::exchange(tLastPressWasEsc, &lastPressWasEsc);
        const UniqueHook watch(
            SetWindowsHookExW(WH_MSGFILTER, WatchMenuInput, nullptr, GetCurrentThreadId()));
        Application->MenuLoop(true);
        if (TrackPopupMenuProc)
            command = static_cast<int>(
                TrackPopupMenuProc(menu, align | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, x,
                                   y, owner, nullptr));
        tLastPressWasEsc = outer;
        Application->MenuLoop(false); // before the command, which may ask for the foreground
    }
    PostMessageW(owner, WM_NULL, 0, 0);
    if (command <= 0 || command > static_cast<int>(FCommands.size()))
        return lastPressWasEsc ? TEnd::Escaped : TEnd::Dismissed;
    TMenuItem* item = FCommands[static_cast<size_t>(command - 1)];
    if (item->Items().empty())
        item->Click();
    return TEnd::Chosen;
}

LRESULT TPopupMenu::MenuChar(HMENU menu, wchar_t key) {
    const int count = GetMenuItemCount(menu);
    const auto upper = [](wchar_t c) {
        return static_cast<wchar_t>(reinterpret_cast<UINT_PTR>(
            CharUpperW(reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(c)))));
    };
    std::vector<int> matches;
    int highlighted = -1;
    for (int i = 0; i < count; ++i) {
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        if (state & MF_HILITE)
            highlighted = i;
        wchar_t text[256] = L"";
        if ((state & (MF_SEPARATOR | MF_DISABLED | MF_GRAYED)) ||
            !GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION))
            continue;
        if (!std::wcschr(text, L'&') && upper(text[0]) == upper(key))
            matches.push_back(i);
    }
    if (matches.empty())
        return MAKELRESULT(0, MNC_IGNORE);
    if (matches.size() == 1)
        return MAKELRESULT(matches.front(), MNC_EXECUTE);
    const auto next = std::upper_bound(matches.begin(), matches.end(), highlighted);
    return MAKELRESULT(next == matches.end() ? matches.front() : *next, MNC_SELECT);
}
