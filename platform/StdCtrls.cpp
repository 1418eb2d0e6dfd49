#include "StdCtrls.h"

#include "Handles.h"
#include "SysUtils.h"

#include <algorithm>
#include <cstdint>
#include <commctrl.h>

namespace {

void Frame3D(HDC dc, RECT& rect, COLORREF topLeft, COLORREF bottomRight, int width) {
    for (int i = 0; i < width; ++i) {
        HPEN light = CreatePen(PS_SOLID, 1, topLeft);
        HPEN dark = CreatePen(PS_SOLID, 1, bottomRight);
        HGDIOBJ old = SelectObject(dc, light);
        MoveToEx(dc, rect.left, rect.bottom - 1, nullptr);
        LineTo(dc, rect.left, rect.top);
        LineTo(dc, rect.right - 1, rect.top);
        SelectObject(dc, dark);
        LineTo(dc, rect.right - 1, rect.bottom - 1);
        LineTo(dc, rect.left - 1, rect.bottom - 1);
        SelectObject(dc, old);
        DeleteObject(light);
        DeleteObject(dark);
        InflateRect(&rect, -1, -1);
    }
}

void DrawBevel(HDC dc, RECT& rect, TBevelCut cut, int width) {
    if (cut == TBevelCut::bvNone)
        return;
    const COLORREF light = ColorToRGB(clBtnHighlight);
    const COLORREF dark = ColorToRGB(clBtnShadow);
    if (cut == TBevelCut::bvRaised)
        Frame3D(dc, rect, light, dark, width);
    else
        Frame3D(dc, rect, dark, light, width);
}

} // namespace

// ---- TLabel --------------------------------------------------------------------------------

TLabel::TLabel(TComponent* AOwner, const TControlArgs& args, TAlignment alignment)
    : TControl(AOwner, args), FAutoSize(args.Width == 0 && args.Align == TAlign::alNone) {
    // An auto-sized label is measured on one line, so it is drawn on one line: a static that
    // wraps may break a caption that fits to the pixel and lose its last characters.
    const DWORD align = alignment == TAlignment::taRightJustify ? SS_RIGHT
                        : alignment == TAlignment::taCenter     ? SS_CENTER
                        : FAutoSize                             ? SS_LEFTNOWORDWRAP
                                                                : SS_LEFT;
    CreateHandle(WC_STATICW, align, 0, nullptr, false);
}

void TLabel::SetCaption(const String& text) {
    TControl::SetCaption(text);
    AutoSize();
}

namespace {

// One past the rightmost column that a single line of text inks when drawn from x = 0. Some
// font engines (Wine's among them) draw a caption a pixel or two wider than they measure it.
int InkWidth(HDC like, HFONT font, const String& text, int measured, int height) {
    const int room = measured + height + 8;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = room;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    UniqueDC dc(CreateCompatibleDC(like));
    UniqueBitmap picture(CreateDIBSection(like, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!dc || !picture || !bits)
        return measured;
    const HGDIOBJ oldPicture = SelectObject(dc.get(), picture.get());
    const HGDIOBJ oldFont = SelectObject(dc.get(), font);
    RECT all{0, 0, room, height};
    FillRect(dc.get(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(dc.get(), TRANSPARENT);
    SetTextColor(dc.get(), RGB(0, 0, 0));
    DrawTextW(dc.get(), text.c_str(), -1, &all, DT_SINGLELINE | DT_LEFT | DT_NOCLIP);
    GdiFlush();
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    int width = 0;
    for (int y = 0; y < height; ++y)
        for (int x = room - 1; x >= width; --x)
            if ((pixels[y * room + x] & 0xFFFFFF) != 0xFFFFFF) {
                width = x + 1;
                break;
            }
    SelectObject(dc.get(), oldFont);
    SelectObject(dc.get(), oldPicture);
    return width;
}
} // namespace

void TLabel::AutoSize() {
    // Measured once its form is laid out, at the DPI it is shown at: a start-up that creates
    // forms draws no caption to measure it.
    if (!FAutoSize || !FHandle || !LaidOut())
        return;
    const String text = Caption();
    HDC dc = GetDC(FHandle);
    HGDIOBJ old = SelectObject(dc, Font().Handle());
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc, old);
    // The label is as wide as the caption measures or draws, whichever is wider, so that its
    // last character is never clipped.
    const int width =
        text.empty()
            ? 0
            : std::max<int>(r.right, InkWidth(dc, Font().Handle(), text, r.right, r.bottom));
    ReleaseDC(FHandle, dc);
    SetWindowPos(FHandle, nullptr, 0, 0, width, r.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- TPanel --------------------------------------------------------------------------------

TPanel::TPanel(TComponent* AOwner, const TControlArgs& args, Bevels bevels)
    : TControl(AOwner, args), FBevels(bevels) {
    static const ATOM atom = RegisterWindowClass(
        L"TavrinPanel", ClassWndProc, CS_HREDRAW | CS_VREDRAW, LoadCursorW(nullptr, IDC_ARROW));
    (void)atom;
    CreateHandle(L"TavrinPanel", WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, nullptr, true);
}

LRESULT TPanel::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SETTEXT) {
        const LRESULT result = DefaultHandler(msg, wParam, lParam);
        InvalidateRect(FHandle, nullptr, TRUE);
        return result;
    }
    return TControl::WndProc(msg, wParam, lParam);
}

void TPanel::Paint(HDC dc) {
    RECT r;
    GetClientRect(FHandle, &r);
    FillRect(dc, &r, BackgroundBrush());
    DrawBevel(dc, r, FBevels.Outer, FBevels.Width);
    DrawBevel(dc, r, FBevels.Inner, FBevels.Width);
    const String text = Caption();
    if (text.empty())
        return;
    HGDIOBJ old = SelectObject(dc, Font().Handle());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColorToRGB(Colors().Text));
    // The message wraps inside the panel and stays centred both ways.
    constexpr UINT flags = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS;
    RECT measure = r;
    DrawTextW(dc, text.c_str(), -1, &measure, flags | DT_CALCRECT);
    const int textHeight = measure.bottom - measure.top;
    if (textHeight < r.bottom - r.top)
        r.top += (r.bottom - r.top - textHeight) / 2;
    DrawTextW(dc, text.c_str(), -1, &r, flags);
    SelectObject(dc, old);
}

// ---- TButton -------------------------------------------------------------------------------

TButton::TButton(TComponent* AOwner, const TControlArgs& args)
    : TButton(AOwner, args, BS_PUSHBUTTON) {}

TButton::TButton(TComponent* AOwner, const TControlArgs& args, DWORD style)
    : TControl(AOwner, args) {
    FArgs.TabOrder = FTabOrder = std::max(FTabOrder, 0);
    CreateHandle(WC_BUTTONW, style, 0, nullptr, false);
}

void TButton::SetDefault(bool value) {
    FDefault = value;
    if (FHandle)
        SendMessageW(FHandle, BM_SETSTYLE, value ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TButton::HandleCreated() {
    if (FDefault)
        SendMessageW(FHandle, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

void TButton::Click() {
    if (ModalResult != mrNone)
        TopLevel()->SetModalResult(ModalResult);
    TControl::Click();
}

bool TButton::HandleCommand(WORD code) {
    if (code != BN_CLICKED)
        return false;
    Click();
    return true;
}

// ---- TCheckBox -----------------------------------------------------------------------------

TCheckBox::TCheckBox(TComponent* AOwner, const TControlArgs& args, bool checked)
    : TControl(AOwner, args), FChecked(checked) {
    CreateHandle(WC_BUTTONW, BS_AUTOCHECKBOX | BS_LEFTTEXT, 0, nullptr, false);
}

void TCheckBox::HandleCreated() {
    SendMessageW(FHandle, BM_SETCHECK, FChecked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool TCheckBox::Checked() const {
    return FHandle ? SendMessageW(FHandle, BM_GETCHECK, 0, 0) == BST_CHECKED : FChecked;
}

void TCheckBox::SetChecked(bool value) {
    if (value == Checked())
        return;
    if (FHandle)
        SendMessageW(FHandle, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
    else
        FChecked = value;
    Click();
}

bool TCheckBox::HandleCommand(WORD code) {
    if (code != BN_CLICKED)
        return false;
    Click();
    return true;
}

// ---- TEdit ---------------------------------------------------------------------------------

TEdit::TEdit(TComponent* AOwner, const TControlArgs& args, int maxLength)
    : TControl(AOwner, args), FMaxLength(maxLength) {
    CreateHandle(WC_EDITW, ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, nullptr, false);
}

void TEdit::HandleCreated() {
    SendMessageW(FHandle, EM_LIMITTEXT, static_cast<WPARAM>(FMaxLength), 0);
}

// ---- TSpinEdit -----------------------------------------------------------------------------

TSpinEdit::TSpinEdit(TComponent* AOwner, const TControlArgs& args, int minValue, int maxValue,
                     int value, int maxLength)
    : TEdit(AOwner, args, maxLength), FMin(minValue), FMax(maxValue) {
    static const bool registered = [] {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_UPDOWN_CLASS};
        return InitCommonControlsEx(&icc) != FALSE;
    }();
    (void)registered;
    SetValue(value);
}

void TSpinEdit::HandleCreated() {
    TEdit::HandleCreated();
    // The arrows are a sibling up-down control fitted inside the field's width. It keeps no
    // value of its own: each step is taken from the text and cancelled in the control.
    FUpDown =
        CreateWindowExW(0, UPDOWN_CLASSW, nullptr,
                        WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0,
                        0, 0, 0, Parent()->Handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(FUpDown, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SendMessageW(FUpDown, UDM_SETRANGE32, static_cast<WPARAM>(-100000), 100000);
    FitArrows();
}

namespace {
RECT RectInParent(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
    return r;
}
} // namespace

void TSpinEdit::FitArrows() {
    const RECT field = RectInParent(FHandle); // the whole layout rectangle
    // Attached, the control narrows the field by arrows of its own default width (16 px at any
    // DPI under Wine, comctl32's choice on Windows) and laps over the field's border.
    SendMessageW(FUpDown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(FHandle), 0);
    const int overlap = std::max(0L, RectInParent(FHandle).right - RectInParent(FUpDown).left);
    // The arrows are as wide as the system's scroll arrows at this DPI and end at the layout's
    // right edge; the field fills the rest, keeping the overlap, so both keep the layout's
    // rectangle at every scale.
    const int arrows = SystemMetricForDpi(SM_CXVSCROLL, FDpi);
    const int height = field.bottom - field.top;
    constexpr UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    SetWindowPos(FUpDown, nullptr, field.right - arrows, field.top, arrows, height, flags);
    SetWindowPos(FHandle, nullptr, field.left, field.top,
                 std::max(0L, field.right - arrows + overlap - field.left), height, flags);
}

void TSpinEdit::Rescaled() {
    // The field has its whole layout rectangle again; the arrows go back inside it.
    if (FUpDown)
        FitArrows();
}

TSpinEdit::~TSpinEdit() {
    if (FUpDown)
        DestroyWindow(FUpDown);
}

int TSpinEdit::Value() const {
    return TryStrToInt(Text()).value_or(FMin);
}

void TSpinEdit::SetValue(int value) {
    SetText(IntToStr(Clamp(value)));
}

bool TSpinEdit::AcceptsChar(wchar_t c) const {
    wchar_t separator[4] = L".";
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 4);
    return (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == separator[0] ||
           (c < 32 && c != L'\r');
}

LRESULT TSpinEdit::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CHAR:
        if (!AcceptsChar(static_cast<wchar_t>(wParam)))
            return 0;
        break;
    case WM_KILLFOCUS:
        if (auto typed = TryStrToInt(Text()); typed && Clamp(*typed) != *typed)
            SetValue(*typed);
        break;
    }
    return TEdit::WndProc(msg, wParam, lParam);
}

bool TSpinEdit::HandleNotify(NMHDR* header, LRESULT& result) {
    if (header->hwndFrom != FUpDown || header->code != UDN_DELTAPOS)
        return false;
    const auto* change = reinterpret_cast<NMUPDOWN*>(header);
    SetValue(Value() + (change->iDelta > 0 ? 1 : -1));
    result = TRUE; // the control's own position stays put
    return true;
}
