// Every text the program shows, measured as it is drawn, in a theme given for the test.
#pragma once

#include "Dpi.h"
#include "LabelInk.h"
#include "TavrinFixture.h"
#include "Themes.h"
#include "f_About.h"

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace everytext {

inline BOOL CALLBACK CollectText(HWND hwnd, LPARAM data) {
    if (IsWindowVisible(hwnd) && GetWindowTextLengthW(hwnd) > 0)
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(hwnd);
    return TRUE;
}

inline std::string Rgb(COLORREF color) {
    char text[8];
    snprintf(text, sizeof(text), "#%02X%02X%02X", GetRValue(color), GetGValue(color),
             GetBValue(color));
    return text;
}

inline std::string Describe(HWND hwnd, const TInk& ink) {
    wchar_t text[256] = L"";
    GetWindowTextW(hwnd, text, 256);
    std::ostringstream out;
    out << '"' << std::string(text, text + lstrlenW(text)) << "\" " << Rgb(ink.Text) << " on "
        << Rgb(ink.Background) << ", " << ink.Ratio << ":1";
    return out.str();
}

} // namespace everytext

// Each visible text inside a window stands out from what it is drawn on by the guidelines'
// 4.5:1 at least. The guidelines ask nothing of a control that is disabled: its text need only
// be drawn. No control may have the focus: a focus rectangle is no text. The number of texts
// measured.
// The push buttons' rows ("I'm back", the two OKs) are no evidence about the program: the
// system's button class draws a push button's caption in the system's own palette (WM_CTLCOLORBTN's
// remarks: such buttons "are always drawn with the default system colors"; Wine does the same),
// which the test's theme does not reach, so those rows pass or fail whatever the program does. They
// are measured all the same, so that a palette of the machine's that hides them shows.
inline int ExpectTextsStandOut(HWND window, const std::string& where) {
    std::vector<HWND> texts;
    EnumChildWindows(window, everytext::CollectText, reinterpret_cast<LPARAM>(&texts));
    for (HWND text : texts) {
        const TInk ink = InkOf(text);
        const double wanted = IsWindowEnabled(text) ? MinimumTextContrast : 1.0;
        EXPECT_GE(ink.Ratio, wanted) << where << ": " << everytext::Describe(text, ink);
        EXPECT_GT(ink.Ratio, 1.0) << where << ": " << everytext::Describe(text, ink);
    }
    return static_cast<int>(texts.size());
}

// The overlay, the options dialog (with the seconds field enabled and disabled) and the About box
// in a theme. The theme comes while the overlay and the dialog are open, with the messages
// Windows sends every top-level window; the About box opens in it.
inline void ExpectEveryTextStandsOutIn(TfrmMain& main, TfrmBackground& overlay,
                                       const TestTheme& theme, const std::string& where) {
    TfrmOptions& options = *main.Options();
    options.chkUseButton->SetChecked(false); // a break that counts down shows its count
    main.ShowBreakScreen();
    ASSERT_TRUE(overlay.lblClose->Visible());
    std::optional<ThemeScope> scope;
    int overlayTexts = 0, optionsTexts = 0, disabledTexts = 0, aboutTexts = 0;
    const std::string in = where + ", " + theme.Name;
    Script dialog;
    dialog.steps = {
        [&] {
            if (!options.Visible())
                return false;
            scope.emplace(theme);
            SendToOurTopLevelWindows(WM_SYSCOLORCHANGE, 0, 0);
            SendToOurTopLevelWindows(WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
            return true;
        },
        [&] {
            ::SetFocus(options.Handle());
            UpdateWindow(options.Handle());
            UpdateWindow(overlay.Handle());
            overlayTexts = ExpectTextsStandOut(overlay.Handle(), "the overlay in " + in);
            optionsTexts = ExpectTextsStandOut(options.Handle(), "the options in " + in);
            options.chkUseButton->SetChecked(true); // the seconds field greys out
            ::SetFocus(options.Handle());
            UpdateWindow(options.Handle());
            disabledTexts = ExpectTextsStandOut(options.Handle(), "the options in " + in);
            PostMessageW(options.Handle(), WM_CLOSE, 0, 0);
            return true;
        },
    };
    main.mniConfigureClick(main.mniConfigure);
    EXPECT_TRUE(dialog.Done()) << in;
    EXPECT_FALSE(options.spnDisplayMessageSeconds->Enabled());
    Script about;
    about.steps = {[&] {
        TfrmAbout* box = nullptr;
        for (TForm* form : Screen->Forms())
            if (auto* open = dynamic_cast<TfrmAbout*>(form); open && open->Visible())
                box = open;
        if (!box)
            return false;
        ::SetFocus(box->Handle());
        UpdateWindow(box->Handle());
        const TDpiAwarenessScope unaware(TDpiAwareness::Unaware); // the box's own coordinates
        aboutTexts = ExpectTextsStandOut(box->Handle(), "the About box in " + in);
        PostMessageW(box->Handle(), WM_CLOSE, 0, 0);
        return true;
    }};
    main.mniAboutClick(main.mniAbout);
    EXPECT_TRUE(about.Done()) << in;
    overlay.Close();
    // The message, the count and "I'm back"; five labels, three check boxes, two spin fields, the
    // message field and OK; fifteen labels and OK. "I'm back" and the OKs are push buttons, drawn
    // in the system's palette whatever the program does (above).
    EXPECT_EQ(overlayTexts, 3) << in;
    EXPECT_EQ(optionsTexts, 12) << in;
    EXPECT_EQ(disabledTexts, 12) << in;
    EXPECT_EQ(aboutTexts, 16) << in;
    scope.reset();
    SendToOurTopLevelWindows(WM_SYSCOLORCHANGE, 0, 0);
}
