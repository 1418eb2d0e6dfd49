// Colours and fonts.
#pragma once

#include "Classes.h"
#include "Handles.h"

#include <cstdint>
#include <functional>

// An RGB value, or a system colour when the high bit is set (the low byte is its COLOR_ index).
using TColor = std::uint32_t;

constexpr TColor SystemColor(int index) {
    return 0x8000'0000u | static_cast<TColor>(index);
}
constexpr bool IsSystemColor(TColor color) {
    return (color & 0x8000'0000u) != 0;
}
constexpr TColor clBlack = 0x000000;
constexpr TColor clBtnFace = SystemColor(COLOR_BTNFACE);
constexpr TColor clBtnText = SystemColor(COLOR_BTNTEXT);
constexpr TColor clWindow = SystemColor(COLOR_WINDOW);
constexpr TColor clWindowText = SystemColor(COLOR_WINDOWTEXT);
constexpr TColor clBtnHighlight = SystemColor(COLOR_BTNHIGHLIGHT);
constexpr TColor clBtnShadow = SystemColor(COLOR_BTNSHADOW);
constexpr TColor clGradientActiveCaption = SystemColor(COLOR_GRADIENTACTIVECAPTION);
// A text colour: the one the theme gives text on the background it is drawn on.
constexpr TColor clDefault = 0x2000'0000u;

// The theme: its colours (GetSysColor) and whether a contrast theme is on (SPI_GETHIGHCONTRAST
// with HCF_HIGHCONTRASTON). Tests give a palette of their own here; nullptr: the system's.
COLORREF SysColor(int index);
bool HighContrast();
void SetSysColorSource(std::function<COLORREF(int index)> source);
void SetHighContrastSource(std::function<bool()> source);
// Whether a contrast theme is on, as the system answers through a call of SystemParametersInfoW's
// kind: what HighContrast reads when no source is set. Tests put a system in another state here.
bool SystemHighContrast(BOOL(WINAPI* parametersInfo)(UINT action, UINT param, PVOID data,
                                                     UINT winIni) = SystemParametersInfoW);

COLORREF ColorToRGB(TColor color);

// The contrast ratio of two colours as the Web Content Accessibility Guidelines 2 define it,
// from 1 (the same) to 21 (black and white); text wants 4.5 at least.
double ContrastRatio(COLORREF a, COLORREF b);
constexpr double MinimumTextContrast = 4.5;

struct TColorPair {
    TColor Text, Background;
};

// The colours a text is drawn in on a background. Themes define text colours with the
// backgrounds they go on (button text on the button face, window text on the window): a
// background that has one gets it for default text, and for any other text where a contrast
// theme is on or where that text would not stand out. A background that has none keeps the
// text given while it stands out and no contrast theme is on; otherwise both yield to window
// text on the window.
TColorPair DrawingColors(TColor text, TColor background);

// A solid brush of a colour as the theme has it now: asked for after the theme changed, it is
// made anew.
class TBrush {
public:
    explicit TBrush(TColor color = clBtnFace) : FColor(color) {}
    void SetColor(TColor color) noexcept { FColor = color; }
    TColor Color() const noexcept { return FColor; }
    HBRUSH Handle();

private:
    TColor FColor;
    COLORREF FMadeOf = 0;
    UniqueBrush FHandle;
};

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4 };

// A font given by face name and pixel height, as a layout states it at 96 dpi.
struct TFontSpec {
    String Name = L"Tahoma";
    int Height = 11; // pixels
    unsigned Style = 0;
    TColor Color = clDefault;
};

class TFont {
public:
    explicit TFont(TFontSpec definition = {}) : FSpec(std::move(definition)) {}
    const TFontSpec& Definition() const noexcept { return FSpec; }
    void Assign(TFontSpec definition);
    HFONT Handle(); // created on first use
    int PixelsPerInch() const noexcept { return FPixelsPerInch; }
    // The same font for another DPI. The old handle is handed back, for windows that still
    // hold it until they are given the new one.
    UniqueFont SetPixelsPerInch(int dpi);

private:
    TFontSpec FSpec;
    UniqueFont FHandle;
    int FPixelsPerInch = 96;
};
