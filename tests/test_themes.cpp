#include "EveryText.h"

#include <commctrl.h>

using Themes = TavrinFixture;

TEST_F(Themes, EveryTextStandsOutInADarkAndALightContrastTheme) {
    for (const TestTheme& theme :
         {DarkContrastTheme(), LightContrastTheme(), DarkContrastTheme(false), SystemTheme()})
        ExpectEveryTextStandsOutIn(*main, *overlay, theme, "at 96 dpi");
}

// Where no contrast theme is on and black shows on the button face, the About box's product rows
// are black, its facts in the button face's text colour, and the overlay's message in window text
// on the title bar's gradient colour, as they always were.
TEST_F(Themes, ALightDesktopKeepsTheBlackRowsAndTheOverlaysColours) {
    const TestTheme theme = LightDesktopTheme();
    const ThemeScope scope(theme);
    TfrmAbout box(nullptr);
    box.FillSystemInfo();
    box.lblProductName->SetCaption(L"Tavrin");
    box.lblVersion->SetCaption(L"1.0.0.86");
    box.lblDescription->SetCaption(L"Take a break...  And tavrin from your PC...");
    box.Show();
    for (TLabel* label :
         {box.lblProductName, box.Label30, box.lblVersion, box.lblDescription, box.lblCopyright}) {
        const TInk ink = InkOf(label->Handle());
        EXPECT_EQ(ink.Text, RGB(0, 0, 0)) << label->Name.c_str();
        EXPECT_EQ(ink.Background, theme.Colors.at(COLOR_BTNFACE)) << label->Name.c_str();
    }
    const TInk fact = InkOf(box.lblUserName->Handle());
    EXPECT_EQ(fact.Text, theme.Colors.at(COLOR_BTNTEXT));
    EXPECT_EQ(fact.Background, theme.Colors.at(COLOR_BTNFACE));
    main->ShowBreakScreen();
    const TInk message = InkOf(overlay->pnlInfo->Handle());
    EXPECT_EQ(message.Text, theme.Colors.at(COLOR_WINDOWTEXT));
    EXPECT_EQ(message.Background, theme.Colors.at(COLOR_GRADIENTACTIVECAPTION));
    overlay->Close();
}
