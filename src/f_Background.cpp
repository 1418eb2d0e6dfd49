#include "f_Background.h"

#include "SysUtils.h"

TfrmBackground* frmBackground = nullptr;

TfrmBackground::TfrmBackground(TComponent* AOwner)
    : TForm(AOwner, {.Name = L"frmBackground",
                     .ClientWidth = 756,
                     .ClientHeight = 450,
                     .BorderStyle = TFormBorderStyle::bsNone,
                     .Font = {L"Tahoma", 11},
                     .Color = clBtnFace,
                     .AlphaBlend = true,
                     .AlphaBlendValue = 225,
                     // A break that comes while a dialog is open must still end with a click.
                     .EnabledUnderModal = true,
                     // It comes while the user types: no key may press "I'm back" unseen.
                     .FocusFirstControl = false,
                     // It takes the keyboard only where Windows lets it (ShowBreakScreen).
                     .ActivateOnShow = false}) {
    pnlInfo = new TPanel(this, {.Name = L"pnlInfo",
                                .Left = 72,
                                .Top = 98,
                                .Width = 575,
                                .Height = 255,
                                .Caption = L"Time to take a break...",
                                .Anchors = akAll,
                                .Font = TFontSpec{L"Tahoma", 24, fsBold},
                                .Color = clGradientActiveCaption});
    lblClose = new TLabel(this,
                          {.Name = L"lblClose",
                           .Parent = pnlInfo,
                           .Height = 13,
                           .Caption = L"Auto close in...",
                           .Align = TAlign::alBottom,
                           .Font = TFontSpec{L"Tahoma", 11}},
                          TAlignment::taRightJustify);
    btnImBack = new TButton(this, {.Name = L"btnImBack",
                                   .Parent = pnlInfo,
                                   .Left = 8,
                                   .Top = 220,
                                   .Width = 75,
                                   .Height = 26,
                                   .Caption = L"I'm back",
                                   .Anchors = akLeft | akBottom,
                                   .Font = TFontSpec{L"Tahoma", 13},
                                   .TabOrder = 0});
    tmrBackground = new TTimer(this, 1000, true);
    tmrBackground->Name = L"tmrBackground";

    OnShow = [this](TObject* Sender) { FormShow(Sender); };
    OnClose = [this](TObject* Sender, TCloseAction& Action) { FormClose(Sender, Action); };
    OnClick = [this](TObject* Sender) { FormClick(Sender); };
    btnImBack->OnClick = [this](TObject* Sender) { btnImBackClick(Sender); };
    tmrBackground->OnTimer = [this](TObject* Sender) { tmrBackgroundTimer(Sender); };
    OnAfterMonitorDpiChanged = [this](TObject* Sender) { FormAfterMonitorDpiChanged(Sender); };
}

void TfrmBackground::CoverPrimaryScreen() {
    SetBounds(0, 0, Screen->Width(), Screen->Height());
}

void TfrmBackground::ShowCount() {
    // Written over the last one: once the text has grown to its length, a step allocates nothing.
    FCountText.assign(L"Auto-closing in ").append(IntToStr(CountDownSecs)).append(L"...");
    lblClose->SetCaption(FCountText);
}

// A new scale of the primary monitor: Windows suggests the old rectangle scaled, which for a
// window that covers the screen is larger than the screen. The layout has its new DPI now; the
// window goes back to covering the screen exactly, with no display change needed.
void TfrmBackground::FormAfterMonitorDpiChanged(TObject*) {
    CoverPrimaryScreen();
}

void TfrmBackground::FormShow(TObject*) {
    lblClose->SetVisible(AutoClose);
}

void TfrmBackground::FormClose(TObject*, TCloseAction& Action) {
    Action = caHide;
}

void TfrmBackground::FormClick(TObject*) {
    Close();
}

void TfrmBackground::btnImBackClick(TObject*) {
    Close();
}

void TfrmBackground::tmrBackgroundTimer(TObject*) {
    if (!AutoClose)
        return;
    --CountDownSecs;
    ShowCount();
    if (CountDownSecs <= 0)
        Close();
}
