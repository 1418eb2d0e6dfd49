#include "Graphics.h"

#include "Dpi.h"

COLORREF ColorToRGB(TColor color) {
    return (color & 0x8000'0000u) ? GetSysColor(static_cast<int>(color & 0xFF))
                                  : static_cast<COLORREF>(color);
}

void TBrush::SetColor(TColor color) {
    FColor = color;
    FOwned.reset();
    FShared = nullptr;
    if (color & 0x8000'0000u)
        FShared = GetSysColorBrush(static_cast<int>(color & 0xFF));
    else
        FOwned.reset(CreateSolidBrush(static_cast<COLORREF>(color)));
}

void TFont::Assign(TFontSpec definition) {
    FSpec = std::move(definition);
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
        lstrcpynW(lf.lfFaceName, FSpec.Name.c_str(), LF_FACESIZE);
        FHandle.reset(CreateFontIndirectW(&lf));
    }
    return FHandle.get();
}

UniqueFont TFont::SetPixelsPerInch(int dpi) {
    if (dpi == FPixelsPerInch)
        return nullptr;
    FPixelsPerInch = dpi;
    return std::move(FHandle);
}
