/*
 * Turns theme-dependent colours into RGB values, picks text and background pairs that can be read
 * together, and makes GDI brushes and fonts on demand. System colours and the contrast-theme state
 * go through two process-wide sources, which fall back to Windows while empty, so replacing one
 * affects later colour choices and brushes alike. Brushes compare their resolved colour at each
 * request, while fonts keep their handle until their definition or DPI changes.
 */
#include "Graphics.h"

#include "Dpi.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

std::function<COLORREF(int)>& SysColorSource() {
    static std::function<COLORREF(int)> source;
    return source;
}

std::function<bool()>& HighContrastSource() {
    static std::function<bool()> source;
    return source;
}

// The text colour a theme defines together with a background, where it defines one.
std::optional<TColor> TextColorFor(TColor background) {
    // A plain RGB background has no theme partner, even when its value equals a system colour's
    // current one.
    if (!IsSystemColor(background))
        return std::nullopt;
    switch (background & 0xFF) {
    case COLOR_WINDOW:
        return clWindowText;
    case COLOR_BTNFACE:
        return clBtnText;
    case COLOR_INFOBK:
        return SystemColor(COLOR_INFOTEXT);
    case COLOR_HIGHLIGHT:
        return SystemColor(COLOR_HIGHLIGHTTEXT);
    case COLOR_MENU:
        return SystemColor(COLOR_MENUTEXT);
    case COLOR_ACTIVECAPTION:
        return SystemColor(COLOR_CAPTIONTEXT);
    case COLOR_INACTIVECAPTION:
        return SystemColor(COLOR_INACTIVECAPTIONTEXT);
    }
    return std::nullopt;
}

bool StandsOut(TColor text, TColor background) {
    return ContrastRatio(ColorToRGB(text), ColorToRGB(background)) >= MinimumTextContrast;
}

// An sRGB channel as linear light.
double Linear(BYTE channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(COLORREF color) {
    return 0.2126 * Linear(GetRValue(color)) + 0.7152 * Linear(GetGValue(color)) +
           0.0722 * Linear(GetBValue(color));
}

} // namespace

bool SystemHighContrast(BOOL(WINAPI* parametersInfo)(UINT, UINT, PVOID, UINT)) {
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof(contrast);
    // A failed query counts as no contrast theme.
    return parametersInfo(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON);
}

COLORREF SysColor(int index) {
    return SysColorSource() ? SysColorSource()(index) : GetSysColor(index);
}

bool HighContrast() {
    return HighContrastSource() ? HighContrastSource()() : SystemHighContrast();
}

void SetSysColorSource(std::function<COLORREF(int)> source) {
    SysColorSource() = std::move(source);
}

void SetHighContrastSource(std::function<bool()> source) {
    HighContrastSource() = std::move(source);
}

COLORREF ColorToRGB(TColor color) {
    // The mask would turn clDefault into black (0x20000000 & 0xFFFFFF is 0), so DrawingColors
    // replaces or tests for it before measuring contrast.
    return IsSystemColor(color) ? SysColor(static_cast<int>(color & 0xFF))
                                : static_cast<COLORREF>(color & 0xFFFFFF);
}

double ContrastRatio(COLORREF a, COLORREF b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TColorPair DrawingColors(TColor text, TColor background) {
    const bool contrastTheme = HighContrast();
    if (const std::optional<TColor> themeText = TextColorFor(background)) {
        // clDefault is tested first because it has no RGB value of its own to measure.
        if (text == clDefault || contrastTheme || !StandsOut(text, background))
            return {*themeText, background};
        return {text, background};
    }
    const TColor given = text == clDefault ? clWindowText : text;
    // Grey 0x808080 on white 0xFFFFFF gives about 3.95, below 4.5, so both colours are replaced.
    if (!contrastTheme && StandsOut(given, background))
        return {given, background};
    return {clWindowText, clWindow};
}

HBRUSH TBrush::Handle() {
    const COLORREF now = ColorToRGB(FColor);
    // FMadeOf starts at 0, which is also black, so the null test is what gets a first black brush
    // made. Remaking deletes the old brush, and handles returned earlier become invalid.
    if (!FHandle || now != FMadeOf) {
        FHandle.reset(CreateSolidBrush(now));
        FMadeOf = now;
    }
    return FHandle.get();
}

void TFont::Assign(TFontSpec definition) {
    FSpec = std::move(definition);
    // Deletes the old font at once, unlike SetPixelsPerInch; the next Handle call builds the new
    // one.
    FHandle.reset();
}

HFONT TFont::Handle() {
    if (!FHandle) {
        LOGFONTW lf{};
        // Negative: character height, as layouts give it.
        lf.lfHeight = -ScaleForDpi(FSpec.Height, FPixelsPerInch);
        lf.lfWeight = (FSpec.Style & fsBold) ? FW_BOLD : FW_NORMAL;
        lf.lfItalic = (FSpec.Style & fsItalic) ? TRUE : FALSE;
        lf.lfUnderline = (FSpec.Style & fsUnderline) ? TRUE : FALSE;
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfQuality = DEFAULT_QUALITY;
        // Cuts a longer name to 31 characters and the terminating null.
        lstrcpynW(lf.lfFaceName, FSpec.Name.c_str(), LF_FACESIZE);
        FHandle.reset(CreateFontIndirectW(&lf));
    }
    return FHandle.get();
}

UniqueFont TFont::SetPixelsPerInch(int dpi) {
    if (dpi == FPixelsPerInch)
        return nullptr;
    FPixelsPerInch = dpi;
    // The move leaves FHandle null, so the next Handle call builds at the new DPI. The result is
    // null if no font had been made yet; otherwise the caller owns it, and dropping it deletes the
    // font.
    return std::move(FHandle);
}
