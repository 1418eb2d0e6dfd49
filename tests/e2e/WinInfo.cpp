// Lists windows for the end-to-end scenarios, one per line, tab-separated:
//   hwnd  pid  class  left top right bottom  visible  depth  text
// With no argument: every top-level window. With a window handle (hex): its children, depth first.
#include <cstdio>
#include <cwchar>
#include <string>
#include <windows.h>

namespace {

void Print(HWND hwnd, int depth) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[128] = L"", text[1024] = L"";
    GetClassNameW(hwnd, cls, 128);
    SendMessageTimeoutW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        2000, nullptr);
    for (wchar_t* p = text; *p; ++p)
        if (*p == L'\t' || *p == L'\n' || *p == L'\r')
            *p = L' ';
    RECT r{};
    GetWindowRect(hwnd, &r);
    wchar_t line[2048];
    std::swprintf(line, 2048, L"%llx\t%lu\t%ls\t%ld %ld %ld %ld\t%d\t%d\t%ls\n",
                  static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(hwnd)),
                  static_cast<unsigned long>(pid), cls, r.left, r.top, r.right, r.bottom,
                  IsWindowVisible(hwnd) ? 1 : 0, depth, text);
    // UTF-8, so that any script survives the trip to the scenario.
    char utf8[8192];
    const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8, sizeof utf8, nullptr, nullptr);
    if (size > 1)
        std::fwrite(utf8, 1, static_cast<size_t>(size - 1), stdout);
}

BOOL CALLBACK PrintTopLevel(HWND hwnd, LPARAM) {
    Print(hwnd, 0);
    return TRUE;
}

void PrintChildren(HWND parent, int depth) {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        Print(child, depth);
        PrintChildren(child, depth + 1);
    }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1)
        PrintChildren(reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoull(argv[1], nullptr, 16))),
                      1);
    else
        EnumWindows(PrintTopLevel, 0);
    std::fflush(stdout);
    return 0;
}
