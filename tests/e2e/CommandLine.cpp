// Stands in for a program that another one starts, for the end-to-end scenarios: writes the
// command line it was given, as UTF-8, to the file that TAVRIN_E2E_COMMAND_LINE names (through a
// second file renamed into place, so that nobody reads half of it), and ends.
// A GUI program: a console one started from a GUI program would get a console window of its own.
#include <cstdio>
#include <string>
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t target[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"TAVRIN_E2E_COMMAND_LINE", target, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 2;
    const wchar_t* line = GetCommandLineW();
    char utf8[4096];
    const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8, sizeof utf8, nullptr, nullptr);
    if (size < 1)
        return 1;
    const std::wstring partial = std::wstring(target) + L".new";
    FILE* file = _wfopen(partial.c_str(), L"wb");
    if (!file)
        return 1;
    const bool written =
        std::fwrite(utf8, 1, static_cast<size_t>(size - 1), file) == static_cast<size_t>(size - 1);
    if (std::fclose(file) != 0 || !written)
        return 1;
    return MoveFileExW(partial.c_str(), target, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
