#include "Buttons.h"

#include "Classes.h"

#include <commctrl.h>

// ---- TBitBtn -------------------------------------------------------------------------------

TBitBtn::TBitBtn(TComponent* AOwner, const TControlArgs& args, int glyphResource)
    : TButton(AOwner, args, BS_PUSHBUTTON),
      FGlyph(static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr),
                                             MAKEINTRESOURCEW(glyphResource), IMAGE_BITMAP, 0, 0,
                                             LR_DEFAULTCOLOR))) {
    if (!FGlyph)
        throw Exception(L"Cannot load the picture of " + Name);
}

void TBitBtn::HandleCreated() {
    TButton::HandleCreated();
    // Without BS_BITMAP, the common controls draw the picture beside the caption.
    SendMessageW(FHandle, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(FGlyph.get()));
}

// The picture outlives the window that shows it, so the button is never asked to let go of it:
// taken away with BM_SETIMAGE and no picture, Wine's button keeps the image list it made of it
// until the process ends, a bitmap per About box. The window goes here, before the picture; a
// second base holding the picture would do the same but brings in the runtime's type
// information for classes of several bases (3.5 KiB).
TBitBtn::~TBitBtn() {
    DestroyWindowNow();
}

// ---- TImage --------------------------------------------------------------------------------

TImage::TImage(TComponent* AOwner, const TControlArgs& args, bool stretch)
    : TControl(AOwner, args) {
    // Without either flag the control would take the icon's own size.
    CreateHandle(WC_STATICW, SS_ICON | (stretch ? SS_REALSIZECONTROL : SS_CENTERIMAGE), 0, nullptr,
                 false);
}

HICON TImage::Icon() const {
    return FHandle ? reinterpret_cast<HICON>(SendMessageW(FHandle, STM_GETICON, 0, 0)) : FIcon;
}

void TImage::SetIcon(HICON icon) {
    FIcon = icon;
    if (FHandle)
        SendMessageW(FHandle, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

void TImage::HandleCreated() {
    if (FIcon)
        SendMessageW(FHandle, STM_SETICON, reinterpret_cast<WPARAM>(FIcon), 0);
}

// ---- TBevel --------------------------------------------------------------------------------

TBevel::TBevel(TComponent* AOwner, const TControlArgs& args, TBevelShape shape)
    : TControl(AOwner, args), FShape(shape) {
    CreateHandle(WC_STATICW, SS_LEFT, 0, nullptr, false);
}

void TBevel::Paint(HDC dc) {
    RECT r;
    GetClientRect(FHandle, &r);
    FillRect(dc, &r, BackgroundBrush());
    DrawEdge(dc, &r, EDGE_ETCHED, FShape == TBevelShape::bsTopLine ? BF_TOP : BF_RECT);
}
