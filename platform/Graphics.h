// Colours and fonts.
#pragma once

#include "Classes.h"
#include "Handles.h"

#include <cstdint>

// An RGB value, or a system colour when the high bit is set (the low byte is its COLOR_ index).
using TColor = std::uint32_t;

constexpr TColor SystemColor(int index) {
    return 0x8000'0000u | static_cast<TColor>(index);
}
constexpr TColor clBlack = 0x000000;
constexpr TColor clBtnFace = SystemColor(COLOR_BTNFACE);
constexpr TColor clWindow = SystemColor(COLOR_WINDOW);
constexpr TColor clWindowText = SystemColor(COLOR_WINDOWTEXT);
constexpr TColor clBtnHighlight = SystemColor(COLOR_BTNHIGHLIGHT);
constexpr TColor clBtnShadow = SystemColor(COLOR_BTNSHADOW);
constexpr TColor clGradientActiveCaption = SystemColor(COLOR_GRADIENTACTIVECAPTION);

COLORREF ColorToRGB(TColor color);

// A solid brush of a colour: the system's shared brush for system colours, else its own.
class TBrush {
public:
    explicit TBrush(TColor color = clBtnFace) { SetColor(color); }
    void SetColor(TColor color);
    TColor Color() const noexcept { return FColor; }
    HBRUSH Handle() const noexcept { return FShared ? FShared : FOwned.get(); }

private:
    TColor FColor = clBtnFace;
    HBRUSH FShared = nullptr;
    UniqueBrush FOwned;
};

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4 };

// A font given by face name and pixel height, as a layout states it at 96 dpi.
struct TFontSpec {
    String Name = L"Tahoma";
    int Height = 11; // pixels
    unsigned Style = 0;
    TColor Color = clWindowText;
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
