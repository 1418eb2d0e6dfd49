// Starts a program and prints how long it took until its message loop first waited for input
// (WaitForInputIdle), in milliseconds, then the performance counter's readings at the start, when
// CreateProcess returned and at that first wait, which the step build's own readings are set
// beside. The program is left running.
// With --hold it starts nothing and waits until it is ended: a program on Wine's desktop for the
// whole run, so that the desktop never closes between two measured starts.
#include <cstdio>
#include <cwchar>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fputs("usage: BenchLaunch program.exe | BenchLaunch --hold\n", stderr);
        return 2;
    }
    if (std::wcscmp(argv[1], L"--hold") == 0) {
        // A window of its own, which makes the process one of the desktop's users.
        HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      nullptr, nullptr);
        if (!window)
            return 1;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
        return 0;
    }
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    wchar_t command[MAX_PATH + 3];
    wsprintfW(command, L"\"%s\"", argv[1]);
    LARGE_INTEGER frequency, start, created, idle;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(argv[1], command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "cannot start: error %lu\n", GetLastError());
        return 1;
    }
    QueryPerformanceCounter(&created);
    const DWORD waited = WaitForInputIdle(pi.hProcess, 60000);
    QueryPerformanceCounter(&idle);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (waited != 0)
        return 1;
    std::printf("%.1f %lld %lld %lld\n",
                (idle.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart, start.QuadPart,
                created.QuadPart, idle.QuadPart);
    return 0;
}
