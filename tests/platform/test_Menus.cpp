#include "TestSupport.h"

#include "Menus.h"

TEST(Menus, HandleMirrorsTheItemTree) {
    TPopupMenu menu(nullptr);
    auto* first =
        new TMenuItem(&menu, {.Parent = menu.Items(), .Caption = L"&First", .Checked = true});
    auto* sub = new TMenuItem(&menu, {.Parent = menu.Items(), .Caption = L"Sub"});
    new TMenuItem(&menu, {.Parent = sub, .Caption = L"Inner", .Tag = 30});
    new TMenuItem(&menu, {.Parent = menu.Items(), .Caption = L"-"});
    HMENU h = menu.Handle();
    ASSERT_EQ(GetMenuItemCount(h), 3);
    wchar_t text[32];
    GetMenuStringW(h, 0, text, 32, MF_BYPOSITION);
    EXPECT_STREQ(text, L"&First");
    EXPECT_TRUE(GetMenuState(h, 0, MF_BYPOSITION) & MF_CHECKED);
    EXPECT_TRUE(GetMenuState(h, 2, MF_BYPOSITION) & MF_SEPARATOR);
    HMENU inner = GetSubMenu(h, 1);
    ASSERT_NE(inner, nullptr);
    GetMenuStringW(inner, 0, text, 32, MF_BYPOSITION);
    EXPECT_STREQ(text, L"Inner");
    first->SetChecked(false);
    EXPECT_FALSE(GetMenuState(menu.Handle(), 0, MF_BYPOSITION) & MF_CHECKED);
    delete sub; // takes its children's place in the tree with it
    EXPECT_EQ(GetMenuItemCount(menu.Handle()), 2);
}
