// The About box: the product, its version and a few facts about the machine.
#pragma once

#include "Buttons.h"
#include "Forms.h"
#include "SystemInfo.h"

class TfrmAbout : public TForm {
public:
    explicit TfrmAbout(TComponent* AOwner);

    TPanel* pnlTopInformation;
    TPanel* pnlIcon;
    TImage* ProgramIcon;
    TLabel* lblProductName;
    TLabel* Label30;
    TLabel* lblVersion;
    TLabel* lblDescription;
    TLabel* lblCopyright;
    TBevel* bvlSeperator;
    TLabel* Label4;
    TLabel* lblUserName;
    TLabel* Label3;
    TLabel* lblWinVersion;
    TLabel* Label6;
    TLabel* lblCPU;
    TLabel* Label8;
    TLabel* lblTotalMemory;
    TLabel* Label11;
    TLabel* lblDebugMode;
    TBitBtn* btnOK;
    TSystemInfo* sysInfo;

    void FillSystemInfo();
    void btnOKClick(TObject* Sender);
};

// Builds a fresh box, shows it modally and frees it, also when something fails on the way.
void ShowAboutBox(const String& ProductName, const String& Version, const String& Description);
