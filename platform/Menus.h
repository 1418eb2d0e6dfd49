// Popup menus built from a tree of items.
#pragma once

#include "Classes.h"
#include "Handles.h"

#include <functional>
#include <vector>

class TMenuItem;

struct TMenuItemArgs {
    String Name;
    TMenuItem* Parent = nullptr; // the item whose submenu this item is in
    String Caption;              // "&" marks the accelerator; "-" is a separator
    int Tag = 0;
    bool Checked = false;
};

class TMenuItem : public TComponent {
public:
    TMenuItem(TComponent* AOwner, const TMenuItemArgs& args);
    ~TMenuItem() override;

    const String& Caption() const noexcept { return FCaption; }
    void SetCaption(const String& value) { FCaption = value; }
    bool Checked() const noexcept { return FChecked; }
    void SetChecked(bool value) { FChecked = value; }
    bool Enabled() const noexcept { return FEnabled; }
    void SetEnabled(bool value) { FEnabled = value; }
    bool IsLine() const { return FCaption == L"-"; }

    TMenuItem* Parent() const noexcept { return FParent; }
    const std::vector<TMenuItem*>& Items() const noexcept { return FItems; }

    TNotifyEvent OnClick;
    virtual void Click();

    // Appends this item's children to a menu; commands[id - 1] is the item of command id.
    void BuildInto(HMENU menu, std::vector<TMenuItem*>& commands) const;

private:
    TMenuItem* FParent;
    std::vector<TMenuItem*> FItems; // not owned
    String FCaption;
    bool FChecked;
    bool FEnabled = true;
};

class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* AOwner);
    TMenuItem* Items() const noexcept { return FItems; }

    // The menu as it stands now, built afresh (the handle stays valid until the next call).
    HMENU Handle();
    // How a menu that was opened ended: an item chosen, Esc pressed to leave it, or closed
    // otherwise (a click elsewhere, another window taking over).
    enum class TEnd { Chosen, Escaped, Dismissed };
    // Opens the menu at a screen point for a window of ours and runs the chosen item. The
    // window comes to the foreground first and gets a null message after, so that a click
    // elsewhere closes the menu.
    TEnd Popup(int x, int y, HWND owner);
    // The answer to WM_MENUCHAR for an open menu: a key that no "&" letter claims picks the item
    // whose caption starts with it (or, with several, selects the next of them), so that an item
    // without an accelerator letter is still reached by its first one.
    static LRESULT MenuChar(HMENU menu, wchar_t key);

    // How the open menu is tracked: the system's call, which tests put a stand-in of Windows'
    // rules around. A plain function: a std::function would bring its type-erasure code and type
    // information into the program for this one call.
    BOOL(WINAPI* TrackPopupMenuProc)
    (HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params) = ::TrackPopupMenuEx;

private:
    TMenuItem* FItems; // owned as a component
    UniqueMenu FHandle;
    std::vector<TMenuItem*> FCommands;
};
