#include "TavrinFixture.h"

using Overlay = TavrinFixture;

TEST_F(Overlay, CoversThePrimaryScreenAndKeepsThePanelMargins) {
    EXPECT_EQ(overlay->ClientWidth(), 756);
    main->ShowBreakScreen();
    EXPECT_EQ(std::make_tuple(overlay->Left(), overlay->Top(), overlay->Width(), overlay->Height()),
              std::make_tuple(0, 0, Screen->Width(), Screen->Height()));
    TPanel* panel = overlay->pnlInfo;
    EXPECT_EQ(std::make_tuple(panel->Left(), panel->Top(),
                              Screen->Width() - panel->Left() - panel->Width(),
                              Screen->Height() - panel->Top() - panel->Height()),
              std::make_tuple(72, 98, 109, 97));
    EXPECT_EQ(overlay->lblClose->Width(), panel->ClientWidth());
    EXPECT_EQ(overlay->lblClose->Top() + overlay->lblClose->Height(), panel->ClientHeight());
    EXPECT_EQ(overlay->btnImBack->Left(), 8);
    EXPECT_EQ(panel->ClientHeight() - overlay->btnImBack->Top() - overlay->btnImBack->Height(),
              255 - 220 - 26);
    EXPECT_EQ(panel->Caption(), L"Take a break!!!");
    BYTE alpha = 0;
    GetLayeredWindowAttributes(overlay->Handle(), nullptr, &alpha, nullptr);
    EXPECT_EQ(alpha, 225);
    EXPECT_FALSE(GetWindowLongW(overlay->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST_F(Overlay, CountsDownAndClosesByItselfWhenNotWaitingForTheButton) {
    Options().chkUseButton->SetChecked(false);
    Options().spnDisplayMessageSeconds->SetValue(3);
    main->ShowBreakScreen();
    EXPECT_TRUE(overlay->AutoClose);
    EXPECT_TRUE(overlay->lblClose->Visible());
    EXPECT_EQ(overlay->lblClose->Caption(), L"Auto close in...");
    const wchar_t* expected[] = {L"Auto-closing in 2...", L"Auto-closing in 1...",
                                 L"Auto-closing in 0..."};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(overlay->Visible()) << i;
        OverlayTick();
        EXPECT_EQ(overlay->lblClose->Caption(), expected[i]);
    }
    EXPECT_FALSE(overlay->Visible());
    OverlayTick(); // counting on while hidden changes nothing visible
    EXPECT_EQ(overlay->CountDownSecs, -1);
    EXPECT_FALSE(overlay->Visible());
}

TEST_F(Overlay, WaitsForTheUserWhenUsingTheButton) {
    main->ShowBreakScreen();
    EXPECT_FALSE(overlay->AutoClose);
    EXPECT_FALSE(overlay->lblClose->Visible());
    for (int i = 0; i < 100; ++i)
        OverlayTick();
    EXPECT_TRUE(overlay->Visible());
    EXPECT_EQ(overlay->CountDownSecs, 60);
    SendMessageW(overlay->btnImBack->Handle(), BM_CLICK, 0, 0);
    EXPECT_FALSE(overlay->Visible());
}

TEST_F(Overlay, AMarginClickClosesAndAPanelClickDoesNot) {
    main->ShowBreakScreen();
    HWND panel = overlay->pnlInfo->Handle();
    SendMessageW(panel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 50));
    SendMessageW(panel, WM_LBUTTONUP, 0, MAKELPARAM(200, 50));
    EXPECT_TRUE(overlay->Visible());
    SendMessageW(overlay->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    SendMessageW(overlay->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    EXPECT_FALSE(overlay->Visible());
}

TEST_F(Overlay, ShowingAgainWhileVisibleResetsCountMessageAndMode) {
    Options().chkUseButton->SetChecked(false);
    Options().spnDisplayMessageSeconds->SetValue(3);
    main->ShowBreakScreen();
    OverlayTick();
    Options().chkUseButton->SetChecked(true);
    Options().spnDisplayMessageSeconds->SetValue(10);
    Options().edtMessage->SetText(L"Stretch your legs");
    main->ShowBreakScreen();
    EXPECT_TRUE(overlay->Visible());
    EXPECT_FALSE(overlay->AutoClose);
    EXPECT_EQ(overlay->CountDownSecs, 10);
    EXPECT_EQ(overlay->pnlInfo->Caption(), L"Stretch your legs");
    EXPECT_TRUE(overlay->lblClose->Visible()); // FormShow did not run again
}

TEST_F(Overlay, AfterAnAutoCloseTheLabelKeepsItsLastTextUntilTheFirstStep) {
    Options().chkUseButton->SetChecked(false);
    Options().spnDisplayMessageSeconds->SetValue(1);
    main->ShowBreakScreen();
    OverlayTick();
    ASSERT_FALSE(overlay->Visible());
    OverlayTick();
    main->ShowBreakScreen();
    EXPECT_EQ(overlay->lblClose->Caption(), L"Auto-closing in -1...");
    OverlayTick();
    EXPECT_EQ(overlay->lblClose->Caption(), L"Auto-closing in 0...");
    EXPECT_FALSE(overlay->Visible());
}

TEST_F(Overlay, EnterOnTheFocusedButtonInsideThePanelComesBack) {
    main->ShowBreakScreen();
    ASSERT_EQ(GetFocus(), overlay->btnImBack->Handle());
    PostMessageW(overlay->btnImBack->Handle(), WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(overlay->btnImBack->Handle(), WM_KEYUP, VK_RETURN, 0xC000'0001);
    Pump();
    EXPECT_FALSE(overlay->Visible());
}
