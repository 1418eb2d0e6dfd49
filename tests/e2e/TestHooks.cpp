// Hooks that a whole-program test sets on a copy's first thread before it runs.
#include <windows.h>

// The system refuses the program's hidden windows, as Windows does when the desktop's heap is
// spent. The message box that reports it still comes up.
extern "C" __declspec(dllexport) LRESULT CALLBACK
    RefuseHiddenWindows(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const wchar_t* name = reinterpret_cast<const CBT_CREATEWNDW*>(lParam)->lpcs->lpszClass;
        if (!IS_INTRESOURCE(name) && lstrcmpiW(name, L"TavrinUtilityWindow") == 0)
            return 1; // not made
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Sets the event "TavrinTestFirstTick" once the thread takes its second tick of the one-second
// timers from its queue: by then the first one has run. The program's timers of one interval
// share one system timer, whose id is the interval.
extern "C" __declspec(dllexport) LRESULT CALLBACK
    SeeTheFirstTick(int code, WPARAM removed, LPARAM message) {
    static int ticks = 0;
    const auto* m = reinterpret_cast<const MSG*>(message);
    if (code == HC_ACTION && removed == PM_REMOVE && m->message == WM_TIMER && m->wParam == 1000 &&
        ++ticks == 2)
        if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"TavrinTestFirstTick")) {
            SetEvent(event);
            CloseHandle(event);
        }
    return CallNextHookEx(nullptr, code, removed, message);
}
