// The control base: a window with its layout arguments, anchors and alignment, its font and
// colour, and its scaling to the DPI of its form. Every control is a real window of a standard
// class (or, for panels and forms, of our own class whose text is the caption), so
// accessibility tools read every text. A form's windows are made when they are first needed (its
// first show, or a call that needs a window): until then the controls keep their caption, state
// and value themselves, so that forms created at start-up cost no windows.
#pragma once

#include "Classes.h"
#include "Dpi.h"
#include "Graphics.h"

#include <optional>
#include <vector>
#include <windows.h>

enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = unsigned;
constexpr TAnchors akAll = akLeft | akTop | akRight | akBottom;

enum class TAlign { alNone, alTop, alBottom, alClient };
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

// Modal results, as the dialog-box identifiers.
constexpr int mrNone = 0;
constexpr int mrOk = IDOK;
constexpr int mrCancel = IDCANCEL;

// One control of a layout, the way a form file lists it: lengths at 96 dpi.
struct TControlArgs {
    String Name;
    class TControl* Parent = nullptr; // nullptr: the owning control (normally the form)
    int Left = 0, Top = 0, Width = 0, Height = 0;
    String Caption;
    TAnchors Anchors = akLeft | akTop;
    TAlign Align = TAlign::alNone;
    std::optional<TFontSpec> Font; // none: the parent's font
    std::optional<TColor> Color;   // none: the parent's colour
    bool Visible = true;
    bool Enabled = true;
    int TabOrder = -1; // -1: not a tab stop
};

class TControl : public TComponent {
public:
    ~TControl() override;

    // The window, made now (with its form's) if it was not yet.
    HWND Handle() const;
    bool HandleAllocated() const noexcept { return FHandle != nullptr; }
    TControl* Parent() const noexcept { return FParent; }
    // The top-level control this one sits in (its form), or this one.
    TControl* TopLevel() const;
    // A button's modal result goes to its top-level control; only a form keeps it.
    virtual void SetModalResult(int /*value*/) {}

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    int ClientWidth() const;
    int ClientHeight() const;
    // In pixels at the control's DPI. A child's layout follows; a form keeps the bounds that the
    // program gave it when it is scaled on its first show.
    void SetBounds(int left, int top, int width, int height);
    void SetLeft(int value) { SetBounds(value, Top(), Width(), Height()); }
    void SetTop(int value) { SetBounds(Left(), value, Width(), Height()); }
    void SetWidth(int value) { SetBounds(Left(), Top(), value, Height()); }
    void SetHeight(int value) { SetBounds(Left(), Top(), Width(), value); }

    String Caption() const;
    virtual void SetCaption(const String& text);
    bool Visible() const;
    void SetVisible(bool value);
    bool Enabled() const;
    void SetEnabled(bool value);
    // The background the layout gives (its own or its parent's).
    TColor Color() const;
    void SetColor(TColor value);
    // What its text and background are drawn in under the theme as it is now.
    TColorPair Colors();
    TFont& Font() { return FOwnFont ? *FOwnFont : FParent ? FParent->Font() : DefaultFont(); }
    int TabOrder() const noexcept { return FTabOrder; }
    // The DPI the control is laid out for.
    int PixelsPerInch() const noexcept { return FDpi; }
    // Whether its form has been laid out for a DPI yet (it is on its first show); until then
    // nothing is measured.
    virtual bool LaidOut() const { return FParent ? TopLevel()->LaidOut() : true; }
    void SetFocus();
    bool Focused() const { return FHandle && GetFocus() == FHandle; }

    TNotifyEvent OnClick;
    virtual void Click();

    // The wrapper of a window of ours that is a child of this one, or nullptr.
    TControl* ChildFromHandle(HWND child) const;
    // The same for a child at any depth (inside panels).
    TControl* DescendantFromHandle(HWND window) const;

    // The window procedure of our own window classes: finds the wrapper, never lets an
    // exception through.
    static LRESULT CALLBACK ClassWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

protected:
    TControl(TComponent* AOwner, const TControlArgs& args);

    // Says how the window is made, and joins the parent's children: a standard class is
    // subclassed, a class of ours passes this in the creation data. Called by each concrete
    // control's constructor; the window itself comes with HandleNeeded.
    void CreateHandle(const wchar_t* className, DWORD style, DWORD exStyle, HWND parentOverride,
                      bool ownClass);
    // Makes the windows that are missing: the parent's first, then this one, then its children.
    void HandleNeeded();
    // What a class sets on its window once it is made, from what it kept until then.
    virtual void HandleCreated() {}
    void AttachFont();
    // What the destructor does, for a class whose own members must outlive the window: its
    // owned components, its place among its parent's children, then the window. The
    // destructor calls it again, which then finds nothing left to do.
    void DestroyWindowNow();

    // Every message of the window; the default is the class's own processing.
    virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultHandler(UINT msg, WPARAM wParam, LPARAM lParam);

    // Notifications that the parent receives about this control.
    virtual bool HandleCommand(WORD /*code*/) { return false; }
    virtual bool HandleNotify(NMHDR* /*header*/, LRESULT& /*result*/) { return false; }
    virtual HBRUSH HandleCtlColor(HDC dc);

    // A control that draws all of itself overrides Paint: it then gets WM_PAINT and
    // WM_PRINTCLIENT there, and no background erase.
    virtual void Paint(HDC /*dc*/) {}
    virtual bool PaintsItself() const { return false; }

    void RealignChildren();
    // Lays the children out again from the 96-dpi layout at a DPI: positions, sizes, margins
    // and fonts. Font handles the windows let go of go to retired, to be freed after.
    void ScaleChildren(int dpi, std::vector<UniqueFont>& retired);
    // After the control was laid out anew at its DPI (its window has its new size and font).
    virtual void Rescaled() {}
    // A length of the layout at the control's DPI.
    int Scaled(int value) const { return ScaleForDpi(value, FDpi); }
    // Whether the program placed this top-level window itself (SetBounds).
    bool PlacedByProgram() const noexcept { return FPlacedByProgram; }
    // Stacks the tab-stop children by TabOrder, which is the order Tab walks them in.
    void ApplyTabOrder();
    HBRUSH BackgroundBrush();

    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR data);
    static TFont& DefaultFont();

    HWND FHandle = nullptr;
    TControlArgs FArgs;
    int FTabOrder = -1;
    int FDpi = DefaultDpi;
    std::optional<TFont> FOwnFont;

private:
    void CreateWindowNow();
    void AlignTo(int parentWidth, int parentHeight);
    void RememberMargins();
    void ScaleTo(int dpi, std::vector<UniqueFont>& retired);
    LRESULT Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);

    TControl* FParent = nullptr;
    std::vector<TControl*> FControls; // children, not owned
    // How the window is made (CreateHandle).
    const wchar_t* FClassName = nullptr;
    DWORD FStyle = 0, FExStyle = 0;
    HWND FParentWindow = nullptr; // a top-level window's owner
    HMENU FId = nullptr;
    std::optional<TColor> FOwnColor;
    TBrush FBrush; // of the background as drawn
    bool FOwnClass = false;
    bool FSubclassed = false;
    bool FPlacedByProgram = false;
    int FMarginRight = 0, FMarginBottom = 0;             // at the control's DPI
    int FLayoutMarginRight = 0, FLayoutMarginBottom = 0; // at 96 dpi
};
