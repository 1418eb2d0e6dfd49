// Starts a program and prints how long it took until its message loop first waited for input
// (WaitForInputIdle), in milliseconds, then the performance counter's readings at the start, when
// CreateProcess returned and at that first wait, which the step build's own readings are set
// beside. The program is left running.
// With --hold it starts nothing and waits until it is ended: a program on Wine's desktop for the
// whole run, so that the desktop never closes between two measured starts.
// With --starts N GAP program... it starts each program in turn, N times over, and prints one
// line per start: the program's number and its milliseconds until that first wait. Each copy is
// ended (TerminateProcess) once it has waited, then GAP milliseconds pass before the next start,
// so that one launcher does what would otherwise take a process of Wine's per start. A start that
// fails is reported on the error output and left out.
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <windows.h>

namespace {

struct Started {
    HANDLE process = nullptr;
    double ms = 0;
    long long start = 0, created = 0, idle = 0; // the performance counter's readings
};

bool Start(const wchar_t* program, Started& started) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    wchar_t command[MAX_PATH + 3];
    wsprintfW(command, L"\"%s\"", program);
    LARGE_INTEGER frequency, start, created, idle;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(program, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "BenchLaunch: cannot start %ls: error %lu\n", program, GetLastError());
        return false;
    }
    QueryPerformanceCounter(&created);
    const DWORD waited = WaitForInputIdle(pi.hProcess, 60000);
    QueryPerformanceCounter(&idle);
    CloseHandle(pi.hThread);
    if (waited != 0) {
        std::fprintf(stderr, "BenchLaunch: %ls did not wait for input: %lu, error %lu\n", program,
                     waited, GetLastError());
        TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hProcess);
        return false;
    }
    started = {pi.hProcess, (idle.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart,
               start.QuadPart, created.QuadPart, idle.QuadPart};
    return true;
}

} // namespace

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
    if (std::wcscmp(argv[1], L"--starts") == 0) {
        if (argc < 5) {
            std::fputs("usage: BenchLaunch --starts N GAP program.exe...\n", stderr);
            return 2;
        }
        const int starts = _wtoi(argv[2]);
        const DWORD gap = static_cast<DWORD>(_wtoi(argv[3]));
        for (int round = 0; round < starts; ++round)
            for (int program = 4; program < argc; ++program) {
                Started started;
                if (!Start(argv[program], started)) { // said why; the others go on
                    Sleep(gap);
                    continue;
                }
                TerminateProcess(started.process, 0);
                WaitForSingleObject(started.process, 10000);
                CloseHandle(started.process);
                std::printf("%d %.1f\n", program - 4, started.ms);
                std::fflush(stdout);
                Sleep(gap);
            }
        return 0;
    }
    Started started;
    if (!Start(argv[1], started))
        return 1;
    CloseHandle(started.process);
    std::printf("%.1f %lld %lld %lld\n", started.ms, started.start, started.created, started.idle);
    return 0;
}
