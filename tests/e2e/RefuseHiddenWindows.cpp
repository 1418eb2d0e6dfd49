// A hook library for the start-up test: the system refuses the program's hidden windows, as
// Windows does when the desktop's heap is spent. The message box that reports it still comes up.
#include <windows.h>

extern "C" __declspec(dllexport) LRESULT CALLBACK
    RefuseHiddenWindows(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const wchar_t* name = reinterpret_cast<const CBT_CREATEWNDW*>(lParam)->lpcs->lpszClass;
        if (!IS_INTRESOURCE(name) && lstrcmpiW(name, L"TavrinUtilityWindow") == 0)
            return 1; // not made
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
