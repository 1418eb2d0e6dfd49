// The options dialog. Its fields are the live settings: everything reads them from here.
#pragma once

#include "Forms.h"

class TfrmOptions : public TForm {
public:
    explicit TfrmOptions(TComponent* AOwner);

    TLabel* lblBreaksEvery;
    TLabel* lblMins;
    TLabel* lblDisplayMessage;
    TLabel* lblSeconds;
    TLabel* lblMessage;
    TSpinEdit* spnBreakEveryMinutes;
    TCheckBox* chkRunAtStartup;
    TButton* btnOK;
    TSpinEdit* spnDisplayMessageSeconds;
    TCheckBox* chkBreakOnTheHour;
    TCheckBox* chkUseButton;
    TEdit* edtMessage;

    void UpdateControlStates();
    void FormShow(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void chkUseButtonClick(TObject* Sender);
    void btnOKClick(TObject* Sender);
};
