/*
 * Builds the options dialog and keeps its controls consistent; the values themselves stay in the
 * controls. The main form creates one instance, loads the settings file into it and shows it
 * modally on request, then saves only if the result is mrOk. Closing hides the form, so the same
 * controls go on supplying values to the schedule and the break screen. The seconds field follows
 * the "Wait for button click" box through UpdateControlStates, which runs at construction, at each
 * show and at each click.
 */
#include "f_Options.h"

namespace {
const TFontSpec Tahoma11{L"Tahoma", 11};
// Both spin edits share these bounds. A minimum of 0 would let CalcNextBreak return the present
// moment when breaks are not on the hour, and a break would then fall due at nearly every tick.
constexpr int MinMinutes = 1, MaxMinutes = 720;
} // namespace

TfrmOptions::TfrmOptions(TComponent* AOwner)
    : TForm(AOwner, {.Name = L"frmOptions",
                     .Caption = L"Tavrin Options",
                     .ClientWidth = 266,
                     .ClientHeight = 192,
                     .BorderStyle = TFormBorderStyle::bsDialog,
                     .Position = TPosition::poScreenCenter,
                     .Font = Tahoma11}) {
    // Creation order is also the order the settings file lists them in.
    lblBreaksEvery = new TLabel(
        this, {.Name = L"lblBreaksEvery", .Left = 16, .Top = 34, .Caption = L"Breaks every"});
    // Each unit label sits 6 pixels past its spin edit: 116 + 49 + 6 = 171 here, and 159 + 49 + 6
    // = 214 for lblSeconds. Moving or widening an edit means moving its label.
    lblMins = new TLabel(this, {.Name = L"lblMins", .Left = 171, .Top = 34, .Caption = L"minutes"});
    lblDisplayMessage = new TLabel(
        this,
        {.Name = L"lblDisplayMessage", .Left = 66, .Top = 105, .Caption = L"Display message"});
    lblSeconds =
        new TLabel(this, {.Name = L"lblSeconds", .Left = 214, .Top = 105, .Caption = L"seconds"});
    lblMessage =
        new TLabel(this, {.Name = L"lblMessage", .Left = 16, .Top = 132, .Caption = L"Message:"});
    // TakeOptions copies this value and chkBreakOnTheHour into the schedule, and only after
    // mniConfigureClick or the start of the program has flagged a change.
    spnBreakEveryMinutes = new TSpinEdit(this,
                                         {.Name = L"spnBreakEveryMinutes",
                                          .Left = 116,
                                          .Top = 31,
                                          .Width = 49,
                                          .Height = 22,
                                          .TabOrder = 0},
                                         MinMinutes, MaxMinutes, 60, 3);
    chkRunAtStartup = new TCheckBox(this,
                                    {.Name = L"chkRunAtStartup",
                                     .Left = 16,
                                     .Top = 8,
                                     .Width = 129,
                                     .Height = 17,
                                     .Caption = L"Run at startup:",
                                     .TabOrder = 1},
                                    false);
    btnOK = new TButton(this, {.Name = L"btnOK",
                               .Left = 178,
                               .Top = 157,
                               .Width = 75,
                               .Height = 25,
                               .Caption = L"&OK",
                               .TabOrder = 2});
    // The bounds count seconds here: ShowBreakScreen copies the value into CountDownSecs, so a
    // break that closes by itself stays up for 1 to 720 seconds.
    spnDisplayMessageSeconds = new TSpinEdit(this,
                                             {.Name = L"spnDisplayMessageSeconds",
                                              .Left = 159,
                                              .Top = 102,
                                              .Width = 49,
                                              .Height = 22,
                                              .TabOrder = 3},
                                             MinMinutes, MaxMinutes, 60, 3);
    // When checked, CalcNextBreak cuts the due time back to the full hour and adds an hour if that
    // has passed: at 10:20 with 25 minutes, 10:45 becomes 10:00 and then 11:00.
    chkBreakOnTheHour = new TCheckBox(this,
                                      {.Name = L"chkBreakOnTheHour",
                                       .Left = 16,
                                       .Top = 59,
                                       .Width = 129,
                                       .Height = 17,
                                       .Caption = L"Break on the hour:",
                                       .TabOrder = 4},
                                      true);
    chkUseButton = new TCheckBox(this,
                                 {.Name = L"chkUseButton",
                                  .Left = 16,
                                  .Top = 82,
                                  .Width = 129,
                                  .Height = 17,
                                  .Caption = L"Wait for button click:",
                                  .TabOrder = 5},
                                 true);
    // ShowBreakScreen reads this text, the seconds and chkUseButton straight from the controls at
    // each break, so an edit counts from the next break even if the dialog was not closed with OK.
    edtMessage = new TEdit(this, {.Name = L"edtMessage",
                                  .Left = 68,
                                  .Top = 130,
                                  .Width = 185,
                                  .Height = 21,
                                  .Caption = L"Take a break!!!",
                                  .TabOrder = 6});

    btnOK->ModalResult = mrOk;
    btnOK->SetDefault(true);
    DefaultButton = btnOK;

    OnShow = [this](TObject* Sender) { FormShow(Sender); };
    OnClose = [this](TObject* Sender, TCloseAction& Action) { FormClose(Sender, Action); };
    chkUseButton->OnClick = [this](TObject* Sender) { chkUseButtonClick(Sender); };
    btnOK->OnClick = [this](TObject* Sender) { btnOKClick(Sender); };
    // Needs both controls to exist. The box starts checked, so the seconds field starts disabled.
    UpdateControlStates();
}

// The seconds matter only when the break closes by itself, which is when the box is unchecked.
void TfrmOptions::UpdateControlStates() {
    spnDisplayMessageSeconds->SetEnabled(!chkUseButton->Checked());
}

// The settings are loaded after the constructor has run and may have changed the box, so the state
// is worked out again at each show.
void TfrmOptions::FormShow(TObject*) {
    UpdateControlStates();
}

void TfrmOptions::FormClose(TObject*, TCloseAction& Action) {
    // The main form keeps its pointer to this one instance and reads settings through it, so the
    // form must outlive each close.
    Action = caHide;
}

void TfrmOptions::chkUseButtonClick(TObject*) {
    UpdateControlStates();
}

void TfrmOptions::btnOKClick(TObject*) {
    // mniConfigureClick saves the file, updates the startup entry and recalculates the schedule
    // for this result alone.
    ModalResult = mrOk;
}
