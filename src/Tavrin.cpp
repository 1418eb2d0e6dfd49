// The program main block: one copy only, no visible main window, then the message loop.
#include "f_Background.h"
#include "f_main.h"

#include "Handles.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Held until the process ends; the system releases it then.
    UniqueKernelHandle mutex(CreateMutexW(nullptr, TRUE, L"TAVRIN_SINGLEAPP_MUTEX"));
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) {
        ShowMessage(L"Tavrin application is already running; please check your system tray.");
        return 0;
    }
    try {
        Application->Initialize();
        Application->MainFormOnTaskBar = false;
        Application->ShowMainForm = false;
        Application->SetTitle(L"Tavrin");
        Application->CreateForm(frmMain);
        Application->CreateForm(frmBackground);
        Application->Run();
    } catch (...) {
        Application->HandleException();
    }
    return 0;
}
