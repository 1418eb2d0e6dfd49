// The standard controls: label, panel, button, check box, text field and spin field.
#pragma once

#include "Controls.h"

// A text on its parent's background (STATIC).
class TLabel : public TControl {
public:
    TLabel(TComponent* AOwner, const TControlArgs& args,
           TAlignment alignment = TAlignment::taLeftJustify);
    void SetCaption(const String& text) override;

protected:
    void HandleCreated() override { AutoSize(); }
    void Rescaled() override { AutoSize(); }

private:
    void AutoSize();
    bool FAutoSize;
};

enum class TBevelCut { bvNone, bvLowered, bvRaised };

// A framed area whose caption is centred and drawn by us; the caption is the window text.
class TPanel : public TControl {
public:
    struct Bevels {
        TBevelCut Outer = TBevelCut::bvRaised;
        TBevelCut Inner = TBevelCut::bvNone;
        int Width = 1;
    };
    TPanel(TComponent* AOwner, const TControlArgs& args, Bevels bevels);
    TPanel(TComponent* AOwner, const TControlArgs& args) : TPanel(AOwner, args, Bevels{}) {}

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    void Paint(HDC dc) override;
    bool PaintsItself() const override { return true; }

private:
    Bevels FBevels;
};

// A push button (BUTTON). A modal result set on it ends its form's modal loop when clicked.
class TButton : public TControl {
public:
    TButton(TComponent* AOwner, const TControlArgs& args);
    int ModalResult = mrNone;
    void SetDefault(bool value);
    void Click() override;

protected:
    TButton(TComponent* AOwner, const TControlArgs& args, DWORD style);
    void HandleCreated() override;
    bool HandleCommand(WORD code) override;

private:
    bool FDefault = false;
};

// A check box with its caption left of the box. Changing the state by program raises OnClick,
// like a user's click; assigning the state it already has raises nothing.
class TCheckBox : public TControl {
public:
    TCheckBox(TComponent* AOwner, const TControlArgs& args, bool checked);
    bool Checked() const;
    void SetChecked(bool value);

protected:
    void HandleCreated() override;
    bool HandleCommand(WORD code) override;

private:
    bool FChecked; // until the window is made
};

// A single-line text field (EDIT).
class TEdit : public TControl {
public:
    TEdit(TComponent* AOwner, const TControlArgs& args, int maxLength = 0);
    String Text() const { return Caption(); }
    void SetText(const String& text) { SetCaption(text); }
    HBRUSH HandleCtlColor(HDC) override { return nullptr; }

protected:
    void HandleCreated() override;

private:
    int FMaxLength;
};

// An integer field with up and down arrows. Reading parses the text (the minimum when it is
// not a number) without clamping; assigning and stepping clamp; leaving the field writes back
// a clamped value when the text lies outside the limits.
class TSpinEdit : public TEdit {
public:
    TSpinEdit(TComponent* AOwner, const TControlArgs& args, int minValue, int maxValue, int value,
              int maxLength);
    ~TSpinEdit() override;
    int Value() const;
    void SetValue(int value);
    int MinValue() const noexcept { return FMin; }
    int MaxValue() const noexcept { return FMax; }
    HWND UpDownHandle() const noexcept { return FUpDown; }

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool HandleNotify(NMHDR* header, LRESULT& result) override;
    void HandleCreated() override;
    void Rescaled() override;

private:
    // Fits the arrows inside the field's layout rectangle, which the field has when called.
    void FitArrows();
    int Clamp(int value) const { return value < FMin ? FMin : value > FMax ? FMax : value; }
    bool AcceptsChar(wchar_t c) const;
    int FMin, FMax;
    HWND FUpDown = nullptr;
};
