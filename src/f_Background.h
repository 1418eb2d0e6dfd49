// The break overlay: a borderless, slightly transparent window over the primary screen.
#pragma once

#include "ExtCtrls.h"
#include "Forms.h"

#include <cstdint>

class TfrmBackground : public TForm {
public:
    explicit TfrmBackground(TComponent* AOwner);

    TPanel* pnlInfo;
    TLabel* lblClose;
    TButton* btnImBack;
    TTimer* tmrBackground;

    std::int32_t CountDownSecs = 0; // goes below zero while hidden after an auto-close
    bool AutoClose = false;

    // The whole primary screen, in pixels; other monitors are not covered.
    void CoverPrimaryScreen();
    // The countdown label reads the seconds left.
    void ShowCount();

    void FormShow(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void FormClick(TObject* Sender);
    void btnImBackClick(TObject* Sender);
    void tmrBackgroundTimer(TObject* Sender);
    void FormAfterMonitorDpiChanged(TObject* Sender);

private:
    String FCountText; // the countdown label's text, kept from one step to the next
};

extern TfrmBackground* frmBackground;
