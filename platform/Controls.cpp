#include "Controls.h"

#include "Handles.h"
#include "SysUtils.h"

#include <algorithm>
#include <commctrl.h>

namespace {

constexpr UINT_PTR SubclassId = 1;

} // namespace

// ---- TControl ------------------------------------------------------------------------------

TControl::TControl(TComponent* AOwner, const TControlArgs& args)
    : TComponent(AOwner), FArgs(args), FTabOrder(args.TabOrder) {
    Name = args.Name;
    if (args.Font)
        FOwnFont.emplace(*args.Font);
    FOwnColor = args.Color;
}

TControl::~TControl() {
    DestroyWindowNow();
}

void TControl::DestroyWindowNow() {
    // Owned components go first, newest first, while this window still exists.
    DestroyComponents();
    for (TControl* child : FControls)
        child->FParent = nullptr; // their windows go with ours
    FControls.clear();
    if (FParent) {
        auto& siblings = FParent->FControls;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        FParent = nullptr;
    }
    if (FHandle) {
        if (FSubclassed)
            RemoveWindowSubclass(FHandle, SubclassProc, SubclassId);
        SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
        DestroyWindow(FHandle);
        FHandle = nullptr;
    }
}

TFont& TControl::DefaultFont() {
    static TFont font;
    return font;
}

void TControl::CreateHandle(const wchar_t* className, DWORD style, DWORD exStyle,
                            HWND parentOverride, bool ownClass) {
    if (!parentOverride) {
        FParent = FArgs.Parent ? FArgs.Parent : dynamic_cast<TControl*>(Owner());
        if (!FParent)
            throw Exception(L"Control " + Name + L" has no parent");
    }
    FOwnClass = ownClass;
    FClassName = className;
    FParentWindow = parentOverride;
    if (FParent) {
        style |= WS_CHILD | WS_CLIPSIBLINGS;
        if (FTabOrder >= 0)
            style |= WS_TABSTOP;
        FId = reinterpret_cast<HMENU>(static_cast<INT_PTR>(1000 + FParent->FControls.size()));
        FParent->FControls.push_back(this);
    }
    FStyle = style;
    FExStyle = exStyle;
}

HWND TControl::Handle() const {
    if (!FHandle)
        const_cast<TControl*>(this)->HandleNeeded();
    return FHandle;
}

void TControl::HandleNeeded() {
    if (FParent && !FParent->FHandle) {
        FParent->HandleNeeded(); // makes its children's windows, this one among them
        return;
    }
    if (!FHandle)
        CreateWindowNow();
    for (TControl* child : FControls)
        child->HandleNeeded();
}

void TControl::CreateWindowNow() {
    if (!FClassName)
        throw Exception(L"Control " + Name + L" has no window class");
    DWORD style = FStyle;
    if (FParent && FArgs.Visible)
        style |= WS_VISIBLE;
    if (!FArgs.Enabled)
        style |= WS_DISABLED;
    HWND hwnd =
        CreateWindowExW(FExStyle, FClassName, FArgs.Caption.c_str(), style, FArgs.Left, FArgs.Top,
                        FArgs.Width, FArgs.Height, FParent ? FParent->FHandle : FParentWindow, FId,
                        GetModuleHandleW(nullptr), FOwnClass ? this : nullptr);
    if (!hwnd)
        throw Exception(L"Cannot create the window " + Name);
    FHandle = hwnd;
    if (!FOwnClass) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        FSubclassed = SetWindowSubclass(hwnd, SubclassProc, SubclassId,
                                        reinterpret_cast<DWORD_PTR>(this)) != FALSE;
    }
    AttachFont();
    HandleCreated();
    if (FParent) {
        if (FArgs.Align != TAlign::alNone)
            AlignTo(FParent->ClientWidth(), FParent->ClientHeight());
        RememberMargins();
        if (const int dpi = FParent->FDpi; dpi != DefaultDpi) {
            // A control added to a window that is already laid out for another DPI: its margins
            // are those of the 96-dpi layout, then it takes that DPI.
            FLayoutMarginRight =
                MulDiv(FParent->ClientWidth(), DefaultDpi, dpi) - (FArgs.Left + FArgs.Width);
            FLayoutMarginBottom =
                MulDiv(FParent->ClientHeight(), DefaultDpi, dpi) - (FArgs.Top + FArgs.Height);
            std::vector<UniqueFont> retired;
            ScaleTo(dpi, retired);
        }
    }
}

void TControl::AttachFont() {
    if (FHandle)
        SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(Font().Handle()), FALSE);
}

TControl* TControl::TopLevel() const {
    const TControl* control = this;
    while (control->FParent)
        control = control->FParent;
    return const_cast<TControl*>(control);
}

namespace {
RECT BoundsInParent(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    if (HWND parent = (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr)
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}
} // namespace

int TControl::Left() const {
    return BoundsInParent(Handle()).left;
}
int TControl::Top() const {
    return BoundsInParent(Handle()).top;
}
int TControl::Width() const {
    RECT r = BoundsInParent(Handle());
    return r.right - r.left;
}
int TControl::Height() const {
    RECT r = BoundsInParent(Handle());
    return r.bottom - r.top;
}
int TControl::ClientWidth() const {
    RECT r{};
    GetClientRect(Handle(), &r);
    return r.right;
}
int TControl::ClientHeight() const {
    RECT r{};
    GetClientRect(Handle(), &r);
    return r.bottom;
}

void TControl::SetBounds(int left, int top, int width, int height) {
    MoveWindow(Handle(), left, top, width, height, TRUE);
    if (!FParent) {
        FPlacedByProgram = true;
        return;
    }
    // The layout moves with it, so that another DPI keeps the new place.
    FArgs.Left = MulDiv(left, DefaultDpi, FDpi);
    FArgs.Top = MulDiv(top, DefaultDpi, FDpi);
    FArgs.Width = MulDiv(width, DefaultDpi, FDpi);
    FArgs.Height = MulDiv(height, DefaultDpi, FDpi);
    RememberMargins();
}

void TControl::RememberMargins() {
    if (!FParent)
        return;
    FMarginRight = FParent->ClientWidth() - (Left() + Width());
    FMarginBottom = FParent->ClientHeight() - (Top() + Height());
    FLayoutMarginRight = MulDiv(FMarginRight, DefaultDpi, FDpi);
    FLayoutMarginBottom = MulDiv(FMarginBottom, DefaultDpi, FDpi);
}

void TControl::ScaleChildren(int dpi, std::vector<UniqueFont>& retired) {
    for (TControl* child : FControls)
        if (child->FHandle) // one still to be made takes the DPI then
            child->ScaleTo(dpi, retired);
}

void TControl::ScaleTo(int dpi, std::vector<UniqueFont>& retired) {
    FDpi = dpi;
    if (FOwnFont)
        if (UniqueFont old = FOwnFont->SetPixelsPerInch(dpi))
            retired.push_back(std::move(old));
    AttachFont();
    MoveWindow(FHandle, Scaled(FArgs.Left), Scaled(FArgs.Top), Scaled(FArgs.Width),
               Scaled(FArgs.Height), TRUE);
    FMarginRight = Scaled(FLayoutMarginRight);
    FMarginBottom = Scaled(FLayoutMarginBottom);
    AlignTo(FParent->ClientWidth(), FParent->ClientHeight());
    ScaleChildren(dpi, retired);
    Rescaled();
}

void TControl::AlignTo(int parentWidth, int parentHeight) {
    int l = Left(), t = Top(), w = Width(), h = Height();
    switch (FArgs.Align) {
    case TAlign::alTop:
        l = 0, t = 0, w = parentWidth;
        break;
    case TAlign::alBottom:
        l = 0, t = parentHeight - h, w = parentWidth;
        break;
    case TAlign::alClient:
        l = 0, t = 0, w = parentWidth, h = parentHeight;
        break;
    case TAlign::alNone:
        if (FArgs.Anchors & akRight) {
            if (FArgs.Anchors & akLeft)
                w = parentWidth - l - FMarginRight;
            else
                l = parentWidth - FMarginRight - w;
        }
        if (FArgs.Anchors & akBottom) {
            if (FArgs.Anchors & akTop)
                h = parentHeight - t - FMarginBottom;
            else
                t = parentHeight - FMarginBottom - h;
        }
        break;
    }
    MoveWindow(FHandle, l, t, std::max(w, 0), std::max(h, 0), TRUE);
}

void TControl::RealignChildren() {
    const int w = ClientWidth(), h = ClientHeight();
    for (TControl* child : FControls)
        if (child->FHandle)
            child->AlignTo(w, h);
}

String TControl::Caption() const {
    if (!FHandle)
        return FArgs.Caption;
    const int length = GetWindowTextLengthW(FHandle);
    String text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(FHandle, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(copied, 0)));
    return text;
}

void TControl::SetCaption(const String& text) {
    if (FHandle)
        SetWindowTextW(FHandle, text.c_str());
    else
        FArgs.Caption = text;
}

bool TControl::Visible() const {
    return FHandle ? (GetWindowLongW(FHandle, GWL_STYLE) & WS_VISIBLE) != 0
                   : FParent && FArgs.Visible;
}

void TControl::SetVisible(bool value) {
    if (!FHandle && FParent)
        FArgs.Visible = value;
    else
        ShowWindow(Handle(), value ? SW_SHOWNA : SW_HIDE);
}

bool TControl::Enabled() const {
    return FHandle ? IsWindowEnabled(FHandle) != FALSE : FArgs.Enabled;
}

void TControl::SetEnabled(bool value) {
    if (FHandle)
        EnableWindow(FHandle, value ? TRUE : FALSE);
    else
        FArgs.Enabled = value;
}

TColor TControl::Color() const {
    return FOwnColor ? *FOwnColor : FParent ? FParent->Color() : clBtnFace;
}

void TControl::SetColor(TColor value) {
    FOwnColor = value;
    if (FHandle)
        InvalidateRect(FHandle, nullptr, TRUE);
}

TColorPair TControl::Colors() {
    // A control of no colour of its own is drawn on what its parent is drawn on.
    const TColor background = FOwnColor ? *FOwnColor
                              : FParent ? FParent->Colors().Background
                                        : clBtnFace;
    return DrawingColors(Font().Definition().Color, background);
}

HBRUSH TControl::BackgroundBrush() {
    FBrush.SetColor(Colors().Background);
    return FBrush.Handle();
}

void TControl::SetFocus() {
    ::SetFocus(Handle());
}

void TControl::Click() {
    if (OnClick)
        OnClick(this);
}

TControl* TControl::ChildFromHandle(HWND child) const {
    if (!FHandle || !child || GetParent(child) != FHandle)
        return nullptr;
    return reinterpret_cast<TControl*>(GetWindowLongPtrW(child, GWLP_USERDATA));
}

TControl* TControl::DescendantFromHandle(HWND window) const {
    if (!FHandle || !window || !IsChild(FHandle, window))
        return nullptr;
    const HWND parent = GetParent(window);
    const TControl* owner = parent == FHandle ? this : DescendantFromHandle(parent);
    return owner ? owner->ChildFromHandle(window) : nullptr;
}

HBRUSH TControl::HandleCtlColor(HDC dc) {
    const TColorPair colors = Colors();
    SetTextColor(dc, ColorToRGB(colors.Text));
    SetBkColor(dc, ColorToRGB(colors.Background));
    return BackgroundBrush();
}

LRESULT TControl::DefaultHandler(UINT msg, WPARAM wParam, LPARAM lParam) {
    return FOwnClass ? DefWindowProcW(FHandle, msg, wParam, lParam)
                     : DefSubclassProc(FHandle, msg, wParam, lParam);
}

LRESULT TControl::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    return Dispatch(msg, wParam, lParam);
}

LRESULT TControl::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND: {
        const HWND from = reinterpret_cast<HWND>(lParam);
        if (TControl* child = ChildFromHandle(from)) {
            if (child->HandleCommand(HIWORD(wParam)))
                return 0;
        } else if (from && GetParent(from) != FHandle && IsChild(FHandle, from)) {
            // Enter on a default button inside a panel is reported to the top-level window;
            // the button's own parent decodes it.
            return SendMessageW(GetParent(from), msg, wParam, lParam);
        }
        break;
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        LRESULT result = 0;
        if (TControl* child = ChildFromHandle(header->hwndFrom))
            if (child->HandleNotify(header, result))
                return result;
        break;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
        if (TControl* child = ChildFromHandle(reinterpret_cast<HWND>(lParam)))
            if (HBRUSH brush = child->HandleCtlColor(reinterpret_cast<HDC>(wParam)))
                return reinterpret_cast<LRESULT>(brush);
        break;
    case WM_SIZE:
        RealignChildren();
        break;
    case WM_PAINT:
        if (PaintsItself()) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(FHandle, &ps);
            Paint(dc);
            EndPaint(FHandle, &ps);
            return 0;
        }
        break;
    case WM_PRINTCLIENT:
        if (PaintsItself()) {
            Paint(reinterpret_cast<HDC>(wParam));
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        if (PaintsItself())
            return 1; // Paint fills everything
        if (FOwnClass) {
            RECT r;
            GetClientRect(FHandle, &r);
            FillRect(reinterpret_cast<HDC>(wParam), &r, BackgroundBrush());
            return 1;
        }
        break;
    }
    return DefaultHandler(msg, wParam, lParam);
}

LRESULT CALLBACK TControl::ClassWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    TControl* self;
    if (msg == WM_NCCREATE) {
        self = static_cast<TControl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->FHandle = hwnd;
        if (!(reinterpret_cast<CREATESTRUCTW*>(lParam)->style & WS_CHILD))
            EnableNonClientScaling(hwnd); // a form: its frame follows its monitor's DPI
    } else {
        self = reinterpret_cast<TControl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!self)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->FHandle = nullptr;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    try {
        return self->WndProc(msg, wParam, lParam);
    } catch (...) {
        HandleCallbackException();
        return 0;
    }
}

LRESULT CALLBACK TControl::SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR data) {
    auto* self = reinterpret_cast<TControl*>(data);
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, SubclassProc, SubclassId);
        self->FSubclassed = false;
        self->FHandle = nullptr;
        return DefSubclassProc(hwnd, msg, wParam, lParam);
    }
    try {
        return self->WndProc(msg, wParam, lParam);
    } catch (...) {
        HandleCallbackException();
        return 0;
    }
}

void TControl::ApplyTabOrder() {
    // In tab order, and in creation order where two have the same one: each goes after those with
    // its number already there.
    std::vector<TControl*> stops;
    for (TControl* child : FControls) {
        child->ApplyTabOrder();
        if (child->FTabOrder >= 0 && child->FHandle)
            stops.insert(
                std::upper_bound(stops.begin(), stops.end(), child->FTabOrder,
                                 [](int order, const TControl* c) { return order < c->FTabOrder; }),
                child);
    }
    HWND after = HWND_TOP;
    for (TControl* child : stops) {
        SetWindowPos(child->FHandle, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = child->FHandle;
    }
}
