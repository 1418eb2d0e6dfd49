// The program main block: one copy only, no visible main window, then the message loop.
#include "f_Background.h"
#include "f_main.h"

#include "Handles.h"
#include "StartSteps.h"

#include <cstdlib>

// An exception that escapes every handler ends the process at once. The runtime's default would
// first print the exception's type to standard error, which a windowed program does not have, and
// would bring the C++ name demangler into the executable for that (about 46 KiB).
namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
} // namespace __gnu_cxx

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    StartStep("wWinMain entered");
    // Held until the process ends; the system releases it then.
    UniqueKernelHandle mutex(CreateMutexW(nullptr, TRUE, L"TAVRIN_SINGLEAPP_MUTEX"));
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) {
        ShowMessage(L"Tavrin application is already running; please check your system tray.");
        return 0;
    }
    StartStep("single-instance mutex");
    try {
        Application->Initialize();
        StartStep("application initialized");
        Application->MainFormOnTaskBar = false;
        Application->ShowMainForm = false;
        Application->SetTitle(L"Tavrin");
        Application->CreateForm(frmMain);
        StartStep("frmMain created");
        Application->CreateForm(frmBackground);
        StartStep("frmBackground created");
        Application->Run();
    } catch (...) {
        // The user is shown why; whoever started the program learns that it did not start.
        Application->HandleException();
        return 1;
    }
    return 0;
}
