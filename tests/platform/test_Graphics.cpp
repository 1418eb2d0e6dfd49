#include "Forms.h"
#include "Graphics.h"
#include "LabelInk.h"
#include "Themes.h"

#include <gtest/gtest.h>
#include <string>

namespace {

bool SystemContrastFlag() {
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof(contrast);
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON);
}

void ExpectTheSystemsOwn() {
    for (int index = COLOR_SCROLLBAR; index <= COLOR_MENUBAR; ++index)
        EXPECT_EQ(SysColor(index), GetSysColor(index)) << index;
    EXPECT_EQ(HighContrast(), SystemContrastFlag());
}

} // namespace

// Without a test's palette the program asks the system (Wine answers no contrast theme, so only
// a default that always says yes would show here).
TEST(Theme, TheColoursAndTheContrastFlagAreTheSystemsOwnUnlessATestGivesThem) {
    ExpectTheSystemsOwn();
    {
        const ThemeScope dark(DarkContrastTheme());
        EXPECT_EQ(SysColor(COLOR_BTNFACE), RGB(0, 0, 0));
        EXPECT_EQ(ColorToRGB(clBtnText), RGB(255, 255, 0));
        EXPECT_TRUE(HighContrast());
    }
    ExpectTheSystemsOwn();
}

namespace {

// SPI_GETHIGHCONTRAST as SystemParametersInfoW's documentation gives it: uiParam and the
// structure's cbSize are both the structure's size, or the call fails; the answer is the theme's
// flags, of which HCF_HIGHCONTRASTON says a contrast theme is on (HCF_AVAILABLE only that one
// could be). Wine always answers that none is on, and only with the size right.
thread_local DWORD tThemeFlags = 0;

BOOL WINAPI ParametersAsWindowsAnswers(UINT action, UINT param, PVOID data, UINT) {
    auto* contrast = static_cast<HIGHCONTRASTW*>(data);
    if (action != SPI_GETHIGHCONTRAST || !contrast || param != sizeof(HIGHCONTRASTW) ||
        contrast->cbSize != sizeof(HIGHCONTRASTW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    contrast->dwFlags = tThemeFlags;
    contrast->lpszDefaultScheme = nullptr;
    return TRUE;
}

} // namespace

// The query behind the contrast flag, against a system in each state.
TEST(Theme, TheContrastFlagIsAskedOfTheSystemAsDocumented) {
    const struct Case {
        const char* what;
        DWORD flags;
        bool on;
    } cases[] = {
        {"a contrast theme on", HCF_HIGHCONTRASTON | HCF_AVAILABLE | HCF_HOTKEYAVAILABLE, true},
        {"none on, one available", HCF_AVAILABLE | HCF_HOTKEYAVAILABLE | HCF_CONFIRMHOTKEY, false},
        {"none on", 0, false},
    };
    for (const Case& c : cases) {
        tThemeFlags = c.flags;
        EXPECT_EQ(SystemHighContrast(ParametersAsWindowsAnswers), c.on) << c.what;
    }
    // The default asks the system itself.
    EXPECT_EQ(SystemHighContrast(), SystemContrastFlag());
}

TEST(Theme, TheContrastRatioIsTheAccessibilityGuidelinesOne) {
    const struct Case {
        COLORREF a, b;
        double ratio;
    } cases[] = {
        {RGB(0, 0, 0), RGB(255, 255, 255), 21.0},
        {RGB(255, 255, 255), RGB(0, 0, 0), 21.0},
        {RGB(90, 90, 90), RGB(90, 90, 90), 1.0},
        {RGB(118, 118, 118), RGB(255, 255, 255), 4.54},
        {RGB(119, 119, 119), RGB(255, 255, 255), 4.48},
        {RGB(255, 0, 0), RGB(255, 255, 255), 4.0},
        {RGB(0, 0, 255), RGB(0, 0, 0), 2.44},
        {RGB(0, 128, 0), RGB(255, 255, 255), 5.14},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ContrastRatio(c.a, c.b), c.ratio, 0.01) << std::hex << c.a << " on " << c.b;
}

TEST(Theme, TextTakesThePairItsThemeDefinesWhereItsOwnColourWouldNotDo) {
    const COLORREF white = RGB(255, 255, 255);
    const struct Case {
        TestTheme theme;
        TColor text, background;
        TColorPair drawn;
    } cases[] = {
        // Black on the button face stays black where it shows and no contrast theme is on.
        {LightDesktopTheme(), clBlack, clBtnFace, {clBlack, clBtnFace}},
        {DarkContrastTheme(false), clBlack, clBtnFace, {clBtnText, clBtnFace}},
        {DarkContrastTheme(), clBlack, clBtnFace, {clBtnText, clBtnFace}},
        {LightContrastTheme(), clBlack, clBtnFace, {clBtnText, clBtnFace}},
        // Text of no colour of its own takes the one its background goes with.
        {LightDesktopTheme(), clDefault, clBtnFace, {clBtnText, clBtnFace}},
        {LightDesktopTheme(), clDefault, clWindow, {clWindowText, clWindow}},
        {DarkContrastTheme(), clDefault, clBtnFace, {clBtnText, clBtnFace}},
        {LightContrastTheme(), clWindowText, clBtnFace, {clBtnText, clBtnFace}},
        // A background with no text colour of its own yields to the window's pair where its
        // text would vanish or a contrast theme is on.
        {LightDesktopTheme(),
         clDefault,
         clGradientActiveCaption,
         {clWindowText, clGradientActiveCaption}},
        {DarkContrastTheme(false), clDefault, clGradientActiveCaption, {clWindowText, clWindow}},
        {DarkContrastTheme(), clDefault, clGradientActiveCaption, {clWindowText, clWindow}},
        {LightContrastTheme(), clDefault, clGradientActiveCaption, {clWindowText, clWindow}},
        {LightDesktopTheme(), clBlack, white, {clBlack, white}},
        {LightDesktopTheme(), white, white, {clWindowText, clWindow}},
    };
    for (const Case& c : cases) {
        const ThemeScope theme(c.theme);
        const TColorPair drawn = DrawingColors(c.text, c.background);
        EXPECT_EQ(drawn.Text, c.drawn.Text) << c.theme.Name << ": " << std::hex << c.text;
        EXPECT_EQ(drawn.Background, c.drawn.Background)
            << c.theme.Name << ": " << std::hex << c.text;
    }
}

namespace {
// The colour a form erases its background with.
COLORREF ErasedWith(TForm& form) {
    HDC screen = GetDC(nullptr);
    UniqueDC dc(CreateCompatibleDC(screen));
    UniqueBitmap picture(CreateCompatibleBitmap(screen, form.ClientWidth(), form.ClientHeight()));
    ReleaseDC(nullptr, screen);
    const HGDIOBJ old = SelectObject(dc.get(), picture.get());
    SendMessageW(form.Handle(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.get()), 0);
    const COLORREF color = GetPixel(dc.get(), form.ClientWidth() - 1, form.ClientHeight() - 1);
    SelectObject(dc.get(), old);
    return color;
}

struct ThemedForm : testing::Test {
    TForm form{nullptr, {.Caption = L"Colours", .ClientWidth = 300, .ClientHeight = 120}};
    TLabel* black = new TLabel(&form, {.Left = 8,
                                       .Top = 8,
                                       .Caption = L"Black where it shows",
                                       .Font = TFontSpec{L"Tahoma", 11, 0, clBlack},
                                       .Color = clBtnFace});
    TPanel* panel = new TPanel(&form, {.Left = 8,
                                       .Top = 40,
                                       .Width = 280,
                                       .Height = 60,
                                       .Caption = L"On the title bar's colour",
                                       .Color = clGradientActiveCaption});
    ThemedForm() { form.Show(); }
};
} // namespace

// A theme that changes while the window is open: it is drawn again, in the new theme's colours,
// with brushes of the new colours.
TEST_F(ThemedForm, ANewThemeRepaintsTheWindowInItsColours) {
    const struct Case {
        UINT msg;
        WPARAM wParam;
        TestTheme theme;
    } cases[] = {
        {WM_SYSCOLORCHANGE, 0, DarkContrastTheme(false)},
        {WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, LightContrastTheme()},
        {WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, DarkContrastTheme()},
    };
    for (const Case& c : cases) {
        UpdateWindow(form.Handle());
        RedrawWindow(form.Handle(), nullptr, nullptr, RDW_VALIDATE | RDW_ALLCHILDREN);
        const ThemeScope theme(c.theme);
        SendMessageW(form.Handle(), c.msg, c.wParam, 0);
        for (HWND window : {form.Handle(), black->Handle(), panel->Handle()})
            EXPECT_TRUE(GetUpdateRect(window, nullptr, FALSE)) << c.theme.Name;
        UpdateWindow(form.Handle());
        const TInk label = InkOf(black->Handle());
        EXPECT_EQ(label.Text, c.theme.Colors.at(COLOR_BTNTEXT)) << c.theme.Name;
        EXPECT_EQ(label.Background, c.theme.Colors.at(COLOR_BTNFACE)) << c.theme.Name;
        const TInk caption = InkOf(panel->Handle());
        EXPECT_EQ(caption.Text, c.theme.Colors.at(COLOR_WINDOWTEXT)) << c.theme.Name;
        EXPECT_EQ(caption.Background, c.theme.Colors.at(COLOR_WINDOW)) << c.theme.Name;
        EXPECT_EQ(ErasedWith(form), c.theme.Colors.at(COLOR_BTNFACE)) << c.theme.Name;
    }
    // And back: black on the button face again.
    UpdateWindow(form.Handle());
    const ThemeScope light(LightDesktopTheme());
    SendMessageW(form.Handle(), WM_SYSCOLORCHANGE, 0, 0);
    const TInk label = InkOf(black->Handle());
    EXPECT_EQ(label.Text, RGB(0, 0, 0));
    EXPECT_EQ(label.Background, RGB(240, 240, 240));
}
