#include "Menus.h"

#include <algorithm>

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

void TPopupMenu::Popup(int x, int y, HWND owner) {
    HMENU menu = Handle();
    SetForegroundWindow(owner);
    const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    const int command = static_cast<int>(TrackPopupMenuEx(
        menu, align | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, x, y, owner, nullptr));
    PostMessageW(owner, WM_NULL, 0, 0);
    if (command > 0 && command <= static_cast<int>(FCommands.size())) {
        TMenuItem* item = FCommands[static_cast<size_t>(command - 1)];
        if (item->Items().empty())
            item->Click();
    }
}
