/*
 * Builds a dialog of fixed layout in code, fills it and runs it modally. ShowAboutBox is the way
 * in: it brings an open box forward, or constructs a new one, has FillSystemInfo copy the
 * machine's facts out of sysInfo, sets the three texts it was given and waits in ShowModal until
 * the box is closed. Each box makes its own TSystemInfo, so the facts are as fresh as the box.
 */
#include "f_About.h"

#include "resource.h"

#include <memory>

namespace {
const TFontSpec Arial11{L"Arial", 11};
const TFontSpec Black{L"Arial", 11, 0, clBlack};
const TFontSpec BlackBold{L"Arial", 11, fsBold, clBlack};
} // namespace

TfrmAbout::TfrmAbout(TComponent* AOwner)
    : TForm(AOwner, {.Name = L"frmAbout",
                     .Caption = L"About...",
                     .ClientWidth = 322,
                     .ClientHeight = 246,
                     .BorderStyle = TFormBorderStyle::bsDialog,
                     .Position = TPosition::poScreenCenter,
                     .Font = Arial11}) {
    // The panel leaves a rim of 4 pixels at the left and top and 5 at the right and bottom: 322 -
    // 4 - 313 = 5 and 246 - 4 - 237 = 5. A new client size needs a matching change here.
    pnlTopInformation = new TPanel(
        this, {.Name = L"pnlTopInformation", .Left = 4, .Top = 4, .Width = 313, .Height = 237},
        {.Width = 2});
    TPanel* const top = pnlTopInformation;
    pnlIcon = new TPanel(
        this, {.Name = L"pnlIcon", .Parent = top, .Left = 12, .Top = 8, .Width = 41, .Height = 41},
        {.Inner = TBevelCut::bvLowered});
    ProgramIcon = new TImage(
        this,
        {.Name = L"ProgramIcon", .Parent = pnlIcon, .Left = 4, .Top = 5, .Width = 32, .Height = 32},
        true);
    // Makes one label on the top panel. A given font brings a background colour with it, while
    // nullopt leaves both unset. The parameter is called labelTop because a plain top would hide
    // the captured panel that serves as Parent.
    auto label = [&](const wchar_t* name, int left, int labelTop, const wchar_t* caption,
                     const std::optional<TFontSpec>& font) {
        std::optional<TColor> color;
        if (font)
            color = clBtnFace; // black on the button face, but where black would not show
        return new TLabel(this, {.Name = name,
                                 .Parent = top,
                                 .Left = left,
                                 .Top = labelTop,
                                 .Caption = caption,
                                 .Font = font,
                                 .Color = color});
    };
    // The labels made with an empty caption get their text before the box is shown, from
    // ShowAboutBox or FillSystemInfo.
    lblProductName = label(L"lblProductName", 56, 12, L"", BlackBold);
    Label30 = label(L"Label30", 56, 28, L" version:", Black);
    lblVersion = label(L"lblVersion", 100, 28, L"", Black);
    lblDescription = label(L"lblDescription", 12, 56, L"", Black);
    lblCopyright = label(L"lblCopyright", 12, 76, L"Copyright (C) Ulmar", Black);
    bvlSeperator = new TBevel(
        this,
        {.Name = L"bvlSeperator", .Parent = top, .Left = 8, .Top = 100, .Width = 293, .Height = 2},
        TBevelShape::bsTopLine);
    Label4 = label(L"Label4", 12, 108, L"User Name:", std::nullopt);
    lblUserName = label(L"lblUserName", 124, 108, L"", std::nullopt);
    Label3 = label(L"Label3", 12, 124, L"Windows Version:", std::nullopt);
    lblWinVersion = label(L"lblWinVersion", 124, 124, L"", std::nullopt);
    Label6 = label(L"Label6", 12, 140, L"CPU:", std::nullopt);
    lblCPU = label(L"lblCPU", 124, 140, L"", std::nullopt);
    Label8 = label(L"Label8", 12, 156, L"Total Memory:", std::nullopt);
    lblTotalMemory = label(L"lblTotalMemory", 124, 156, L"", std::nullopt);
    Label11 = label(L"Label11", 12, 171, L"Debug Mode", std::nullopt);
    lblDebugMode = label(L"lblDebugMode", 124, 172, L"OFF", std::nullopt);
    btnOK = new TBitBtn(this,
                        {.Name = L"btnOK",
                         .Parent = top,
                         .Left = 224,
                         .Top = 200,
                         .Width = 73,
                         .Height = 25,
                         .Caption = L"&OK",
                         .TabOrder = 0},
                        IDB_OKGLYPH);
    // The constructor gathers the facts at once, so FillSystemInfo has only to copy them.
    sysInfo = new TSystemInfo(this);
    sysInfo->Name = L"sysInfo";

    // Enter and Esc both press OK.
    DefaultButton = btnOK;
    CancelButton = btnOK;
    btnOK->SetDefault(true);
    btnOK->OnClick = [this](TObject* Sender) { btnOKClick(Sender); };
}

void TfrmAbout::FillSystemInfo() {
    lblUserName->SetCaption(sysInfo->UserName());
    lblCPU->SetCaption(sysInfo->OSPlatform());
    lblWinVersion->SetCaption(sysInfo->OSVersion());
    lblTotalMemory->SetCaption(sysInfo->TotalPhys());
    // The size asked for matches the 32 by 32 pixels of ProgramIcon.
    ProgramIcon->SetIcon(Application->Icon(32));
}

// Setting a result is what ends the ShowModal call in ShowAboutBox.
void TfrmAbout::btnOKClick(TObject*) {
    ModalResult = mrOk;
}

void ShowAboutBox(const String& ProductName, const String& Version, const String& Description) {
    for (TForm* form : Screen->Forms())
        if (auto* open = dynamic_cast<TfrmAbout*>(form); open && open->Visible()) {
            open->Activate(); // one box at a time: bring up the one already open
            // The texts passed in are not used on this path, and the thread's DPI awareness has
            // not been touched yet.
            return;
        }
    // The box keeps its 96-dpi layout: DPI-unaware, it is stretched by Windows on a monitor of
    // another DPI, at the size it always had, never tiny. What the thread does to it meanwhile
    // is in its coordinates; its own messages and every other window's run in their window's
    // awareness.
    const TDpiAwarenessScope unaware(TDpiAwareness::Unaware);
    // Made after the scope, since a window takes the awareness its thread has at creation, and
    // destroyed before the scope ends, since locals go in reverse order. With no owner passed, the
    // unique_ptr is what frees the box.
    auto box = std::make_unique<TfrmAbout>(nullptr);
    box->FillSystemInfo();
    box->lblProductName->SetCaption(ProductName);
    box->lblVersion->SetCaption(Version);
    box->lblDescription->SetCaption(Description);
    // Blocks until the box is closed, so all captions must be set by now.
    box->ShowModal();
}
