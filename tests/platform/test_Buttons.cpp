#include "TestSupport.h"

#include "Buttons.h"
#include "ExtCtrls.h"
#include "resource.h"

namespace {

struct ButtonsFixture : testing::Test {
    TForm* form = new TForm(nullptr, {.Caption = L"Fixture",
                                      .ClientWidth = 300,
                                      .ClientHeight = 200,
                                      .BorderStyle = TFormBorderStyle::bsDialog});
    ~ButtonsFixture() override { delete form; }
};

} // namespace

using Buttons = ButtonsFixture;

TEST_F(Buttons, ABitButtonIsAPushButtonShowingItsGlyphBesideItsCaption) {
    auto* button = new TBitBtn(form, {.Width = 73, .Height = 25, .Caption = L"&OK"}, IDB_OKGLYPH);
    EXPECT_EQ(_wcsicmp(ClassOf(button->Handle()).c_str(), L"Button"), 0);
    EXPECT_EQ(button->Caption(), L"&OK");
    const LONG style = GetWindowLongW(button->Handle(), GWL_STYLE);
    EXPECT_FALSE(style & BS_BITMAP); // the caption shows too
    BITMAP glyph{};
    ASSERT_TRUE(GetObjectW(button->Glyph(), sizeof(glyph), &glyph));
    EXPECT_EQ(glyph.bmWidth, 16);
    EXPECT_EQ(glyph.bmHeight, 16);
    EXPECT_EQ(
        reinterpret_cast<HBITMAP>(SendMessageW(button->Handle(), BM_GETIMAGE, IMAGE_BITMAP, 0)),
        button->Glyph());
    int clicks = 0;
    button->OnClick = [&](TObject*) { ++clicks; };
    SendMessageW(button->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 1);

    const HBITMAP picture = button->Glyph();
    delete button;
    EXPECT_EQ(GetObjectType(picture), 0u); // the button's own picture goes with it
}

// The picture outlives the window that shows it: the button keeps the handle BM_SETIMAGE gave
// it, and is never left holding a freed bitmap. Under Wine nothing else tells the two orders
// apart (the process's count of objects ends the same), so the order is watched as DestroyWindow
// starts.
TEST_F(Buttons, ABitButtonsPictureOutlivesItsWindow) {
    auto* button = new TBitBtn(form, {.Width = 73, .Height = 25, .Caption = L"&OK"}, IDB_OKGLYPH);
    // Reached by the hook, a plain function.
    static HWND window;
    static HBITMAP picture;
    static DWORD kindAsTheWindowGoes;
    window = button->Handle();
    picture = button->Glyph();
    kindAsTheWindowGoes = 0;
    struct Watch {
        static LRESULT CALLBACK Cbt(int code, WPARAM wParam, LPARAM lParam) {
            if (code == HCBT_DESTROYWND && reinterpret_cast<HWND>(wParam) == window)
                kindAsTheWindowGoes = GetObjectType(picture);
            return CallNextHookEx(nullptr, code, wParam, lParam);
        }
    };
    const UniqueHook hook(SetWindowsHookExW(WH_CBT, Watch::Cbt, nullptr, GetCurrentThreadId()));
    ASSERT_TRUE(hook);
    delete button;
    EXPECT_EQ(kindAsTheWindowGoes, static_cast<DWORD>(OBJ_BITMAP));
    EXPECT_EQ(GetObjectType(picture), 0u);
}

TEST_F(Buttons, AMissingGlyphRaises) {
    EXPECT_THROW(TBitBtn(form, {.Name = L"btnNone"}, 4242), Exception);
}

TEST_F(Buttons, EnterAndEscPressTheDefaultAndCancelButtonInsideAPanel) {
    auto* panel = new TPanel(form, {.Width = 300, .Height = 200});
    auto* button = new TBitBtn(
        form,
        {.Parent = panel, .Left = 200, .Top = 160, .Width = 73, .Height = 25, .Caption = L"&OK"},
        IDB_OKGLYPH);
    button->SetDefault(true);
    form->DefaultButton = button;
    form->CancelButton = button;
    int clicks = 0;
    button->OnClick = [&](TObject*) {
        ++clicks;
        form->ModalResult = mrOk;
    };
    // Read after the key: a loop still running then was not ended by it.
    WPARAM round = 0;
    TUtilityWindow watch(true, [&](UINT msg, WPARAM wParam, LPARAM, LRESULT&) {
        if (msg != WM_APP)
            return false;
        if (wParam == round && form->Modal()) {
            ADD_FAILURE() << "the key did not press the button";
            form->ModalResult = mrCancel;
        }
        return true;
    });
    for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
        ++round;
        // Read once the form is shown with the button focused, through the dialog keys.
        PostMessageW(button->Handle(), WM_KEYDOWN, key, 1);
        PostMessageW(button->Handle(), WM_KEYUP, key, 0xC000'0001);
        PostMessageW(watch.Handle(), WM_APP, round, 0);
        EXPECT_EQ(form->ShowModal(), mrOk) << key;
    }
    ++round;
    Pump();
    EXPECT_EQ(clicks, 2);
}

TEST_F(Buttons, AStretchedImageTakesItsControlsSizeAndKeepsTheIconItIsGiven) {
    auto* image = new TImage(form, {.Left = 4, .Top = 5, .Width = 32, .Height = 32}, true);
    auto* plain = new TImage(form, {.Left = 40, .Top = 5, .Width = 20, .Height = 20}, false);
    HICON icon = Application->Icon(48);
    ASSERT_NE(icon, nullptr);
    image->SetIcon(icon);
    plain->SetIcon(icon);
    EXPECT_EQ(image->Icon(), icon);
    EXPECT_EQ(_wcsicmp(ClassOf(image->Handle()).c_str(), L"Static"), 0);
    EXPECT_EQ(image->Width(), 32);
    EXPECT_EQ(image->Height(), 32);
    EXPECT_EQ(plain->Width(), 20); // centred, not resized to the icon
    delete image;
    delete plain;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info)); // shared: not the image's to free
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}

TEST_F(Buttons, ABevelKeepsItsLayoutSizeAndPaintsAnEtchedRule) {
    auto* bevel = new TBevel(form, {.Left = 8, .Top = 100, .Width = 293, .Height = 2},
                             TBevelShape::bsTopLine);
    EXPECT_EQ(_wcsicmp(ClassOf(bevel->Handle()).c_str(), L"Static"), 0);
    EXPECT_EQ(bevel->Left(), 8);
    EXPECT_EQ(bevel->Top(), 100);
    EXPECT_EQ(bevel->Width(), 293);
    EXPECT_EQ(bevel->Height(), 2);
    EXPECT_EQ(bevel->Shape(), TBevelShape::bsTopLine);
    // Painted into a bitmap: the top row is the shadow, the row below it the highlight.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 293, 2);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SendMessageW(bevel->Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    EXPECT_EQ(GetPixel(dc, 100, 0), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(GetPixel(dc, 100, 1), GetSysColor(COLOR_BTNHIGHLIGHT));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}
