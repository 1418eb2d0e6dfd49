// A button with a picture, an image and a bevel.
#pragma once

#include "StdCtrls.h"
#include "Handles.h"

// A push button showing a bitmap from the program's resources left of its caption.
class TBitBtn : public TButton {
public:
    TBitBtn(TComponent* AOwner, const TControlArgs& args, int glyphResource);
    ~TBitBtn() override;
    HBITMAP Glyph() const noexcept { return FGlyph.get(); }

protected:
    void HandleCreated() override;

private:
    UniqueBitmap FGlyph;
};

// An icon (STATIC), drawn at the control's size when stretched. The icon is not owned.
class TImage : public TControl {
public:
    TImage(TComponent* AOwner, const TControlArgs& args, bool stretch);
    HICON Icon() const;
    void SetIcon(HICON icon);

protected:
    void HandleCreated() override;

private:
    HICON FIcon = nullptr; // until the window is made
};

enum class TBevelShape { bsFrame, bsTopLine };

// An etched frame or horizontal rule: a STATIC we paint, so it keeps exactly its layout size.
class TBevel : public TControl {
public:
    TBevel(TComponent* AOwner, const TControlArgs& args, TBevelShape shape);
    TBevelShape Shape() const noexcept { return FShape; }

protected:
    void Paint(HDC dc) override;
    bool PaintsItself() const override { return true; }

private:
    TBevelShape FShape;
};
