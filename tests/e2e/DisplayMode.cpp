// Changes the primary screen's mode for the end-to-end scenarios, as docking a laptop does, keeps
// it until its input ends, then goes back to the mode of the settings. Prints the system's
// answer to each change.
//   DisplayMode WIDTH HEIGHT
#include <cstdio>
#include <cwchar>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3)
        return 2;
    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    mode.dmPelsWidth = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
    mode.dmPelsHeight = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    const LONG result = ChangeDisplaySettingsExW(nullptr, &mode, nullptr, 0, nullptr);
    std::printf("%ld\n", result);
    std::fflush(stdout);
    if (result != DISP_CHANGE_SUCCESSFUL)
        return 1;
    while (std::getchar() != EOF) {
    }
    const LONG back = ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr);
    std::printf("%ld\n", back);
    return back == DISP_CHANGE_SUCCESSFUL ? 0 : 1;
}
