// Themes for tests: a palette and the contrast flag given to the program through its seam, so
// that nothing of the machine's own theme changes, and put back after. Wine has no contrast
// themes (SPI_GETHIGHCONTRAST always says off), and its SetSysColors changes the colours of every
// program of the session until they are set back: a test that died half-way would leave them.
// Windows, on a change of theme, sends every top-level window WM_SYSCOLORCHANGE and, for a
// contrast theme, WM_SETTINGCHANGE with SPI_SETHIGHCONTRAST; a test sends the same. Windows draws
// the standard controls' own parts (a push button's caption, a text field) in the system's
// colours, which the seam does not reach: for those a test sees the machine's palette.
#pragma once

#include "Graphics.h"

#include <map>
#include <string>
#include <windows.h>

struct TestTheme {
    std::string Name;
    bool ContrastTheme = false;
    std::map<int, COLORREF> Colors; // the rest as the system has them
};

// In the manner of the dark contrast themes: light text on black, a light title bar (on which
// window text would vanish), grey text that still reads.
inline TestTheme DarkContrastTheme(bool contrastFlag = true) {
    return {contrastFlag ? "a dark contrast theme" : "a dark palette without the contrast flag",
            contrastFlag,
            {{COLOR_WINDOW, RGB(0, 0, 0)},
             {COLOR_WINDOWTEXT, RGB(255, 255, 255)},
             {COLOR_BTNFACE, RGB(0, 0, 0)},
             {COLOR_BTNTEXT, RGB(255, 255, 0)},
             {COLOR_GRAYTEXT, RGB(166, 166, 166)},
             {COLOR_HIGHLIGHT, RGB(210, 180, 253)},
             {COLOR_HIGHLIGHTTEXT, RGB(0, 0, 0)},
             {COLOR_ACTIVECAPTION, RGB(210, 180, 253)},
             {COLOR_GRADIENTACTIVECAPTION, RGB(210, 180, 253)},
             {COLOR_CAPTIONTEXT, RGB(0, 0, 0)},
             {COLOR_INFOBK, RGB(0, 0, 0)},
             {COLOR_INFOTEXT, RGB(255, 255, 255)},
             {COLOR_MENU, RGB(0, 0, 0)},
             {COLOR_MENUTEXT, RGB(255, 255, 255)},
             {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255)},
             {COLOR_3DLIGHT, RGB(192, 192, 192)},
             {COLOR_BTNSHADOW, RGB(128, 128, 128)},
             {COLOR_3DDKSHADOW, RGB(255, 255, 255)}}};
}

// In the manner of the light ones: dark text on cream, a dark rust title bar.
inline TestTheme LightContrastTheme() {
    return {"a light contrast theme",
            true,
            {{COLOR_WINDOW, RGB(255, 250, 239)},
             {COLOR_WINDOWTEXT, RGB(61, 61, 61)},
             {COLOR_BTNFACE, RGB(255, 250, 239)},
             {COLOR_BTNTEXT, RGB(32, 32, 32)},
             {COLOR_GRAYTEXT, RGB(103, 103, 103)},
             {COLOR_HIGHLIGHT, RGB(144, 57, 9)},
             {COLOR_HIGHLIGHTTEXT, RGB(255, 250, 239)},
             {COLOR_ACTIVECAPTION, RGB(144, 57, 9)},
             {COLOR_GRADIENTACTIVECAPTION, RGB(144, 57, 9)},
             {COLOR_CAPTIONTEXT, RGB(255, 250, 239)},
             {COLOR_INFOBK, RGB(255, 250, 239)},
             {COLOR_INFOTEXT, RGB(61, 61, 61)},
             {COLOR_MENU, RGB(255, 250, 239)},
             {COLOR_MENUTEXT, RGB(61, 61, 61)},
             {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255)},
             {COLOR_3DLIGHT, RGB(255, 250, 239)},
             {COLOR_BTNSHADOW, RGB(103, 103, 103)},
             {COLOR_3DDKSHADOW, RGB(32, 32, 32)}}};
}

// A light face and title bar and dark text, with no contrast theme: the usual desktop. Its button
// text is not quite black, so that black is told from it.
inline TestTheme LightDesktopTheme() {
    return {"a light desktop",
            false,
            {{COLOR_BTNFACE, RGB(240, 240, 240)},
             {COLOR_BTNTEXT, RGB(20, 20, 20)},
             {COLOR_WINDOW, RGB(255, 255, 255)},
             {COLOR_WINDOWTEXT, RGB(0, 0, 0)},
             {COLOR_GRADIENTACTIVECAPTION, RGB(185, 209, 234)}}};
}

// Wine's own colours and no contrast theme.
inline TestTheme SystemTheme() {
    return {"the system's own theme", false, {}};
}

// The theme as the program sees it for the scope's lifetime.
class ThemeScope {
public:
    explicit ThemeScope(const TestTheme& theme) {
        SetSysColorSource([colors = theme.Colors](int index) {
            const auto found = colors.find(index);
            return found != colors.end() ? found->second : GetSysColor(index);
        });
        SetHighContrastSource([on = theme.ContrastTheme] { return on; });
    }
    ~ThemeScope() {
        SetSysColorSource(nullptr);
        SetHighContrastSource(nullptr);
    }
    ThemeScope(const ThemeScope&) = delete;
    ThemeScope& operator=(const ThemeScope&) = delete;
};
