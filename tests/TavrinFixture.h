// The program's two long-lived windows, created as the main block creates them, on a fake clock.
#pragma once

#include "TestSupport.h"
#include "f_Background.h"
#include "f_Options.h"
#include "f_main.h"

struct TavrinFixture : testing::Test {
    FakeClock clock{At(10, 20, 15, 123)};
    TfrmMain* main;
    TfrmBackground* overlay;

    TavrinFixture() {
        frmMain = main = new TfrmMain(nullptr);
        frmBackground = overlay = new TfrmBackground(nullptr);
        // The tests step both timers themselves.
        main->tmrMain->OnTimer = nullptr;
        overlay->tmrBackground->OnTimer = nullptr;
    }
    ~TavrinFixture() override {
        delete overlay;
        delete main;
        frmMain = nullptr;
        frmBackground = nullptr;
    }

    TfrmOptions& Options() { return *main->Options(); }
    void Tick() { main->tmrMainTimer(main->tmrMain); }
    void OverlayTick() { overlay->tmrBackgroundTimer(overlay->tmrBackground); }
    String Hint() { return main->trayIcon->Hint(); }
    static String HintFor(TDateTime t) { return L"Next break at " + DateTimeToStr(t); }
};
