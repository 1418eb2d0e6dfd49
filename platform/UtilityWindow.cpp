#include "UtilityWindow.h"

#include <algorithm>

// ---- TUtilityWindow ------------------------------------------------------------------------

TUtilityWindow::TUtilityWindow(bool messageOnly, THandler handler) : FHandler(std::move(handler)) {
    static const ATOM atom = RegisterWindowClass(L"TavrinUtilityWindow", Proc);
    (void)atom;
    FHandle.reset(CreateWindowExW(
        messageOnly ? 0 : WS_EX_TOOLWINDOW, L"TavrinUtilityWindow", nullptr, WS_POPUP, 0, 0, 0, 0,
        messageOnly ? HWND_MESSAGE : nullptr, nullptr, GetModuleHandleW(nullptr), this));
    if (!FHandle)
        throw Exception(L"Cannot create a hidden window");
}

LRESULT CALLBACK TUtilityWindow::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE)
        SetWindowLongPtrW(
            hwnd, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<TUtilityWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_NCDESTROY)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    else if (self && self->FHandler) {
        try {
            LRESULT result = 0;
            if (self->FHandler(msg, wParam, lParam, result))
                return result;
        } catch (...) {
            HandleCallbackException();
            return 0;
        }
    }
    // Only another program asks a hidden window of ours to close (taskkill without /f, an
    // installer's Restart Manager), and the session's end asks nothing: the thread's message
    // loop ends, as the application's exit ends it. The default would destroy the window under
    // the object that owns it.
    if (msg == WM_CLOSE || (msg == WM_ENDSESSION && wParam)) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---- TTimerHub -----------------------------------------------------------------------------

TTimerHub::TTimerHub()
    : SetCoalescableTimer(ProcAddress<UINT_PTR(WINAPI*)(HWND, UINT_PTR, UINT, TIMERPROC, ULONG)>(
          GetModuleHandleW(L"user32.dll"), "SetCoalescableTimer")),
      FWindow(true, [this](UINT msg, WPARAM wParam, LPARAM, LRESULT&) {
          return msg == WM_TIMER && Tick(static_cast<unsigned>(wParam));
      }) {}

TTimerHub::~TTimerHub() {
    for (const Entry& entry : FEntries)
        if (entry.gone)
            entry.gone(entry.key);
}

std::vector<TTimerHub::Entry>::iterator TTimerHub::Find(const void* key) {
    return std::find_if(FEntries.begin(), FEntries.end(),
                        [&](const Entry& e) { return e.key == key; });
}

void TTimerHub::Add(void* object, unsigned interval, TTick tick, TTick gone) {
    const bool first = std::none_of(FEntries.begin(), FEntries.end(),
                                    [&](const Entry& e) { return e.interval == interval; });
    FEntries.push_back({object, interval, tick, gone, FDispatches});
    if (first && !SetSystemTimer(interval)) {
        FEntries.pop_back();
        throw Exception(L"Not enough timers available");
    }
}

// The system timer of an interval; its id is the interval.
bool TTimerHub::SetSystemTimer(unsigned interval) {
    const HWND window = FWindow.Handle();
    return (SetCoalescableTimer
                ? SetCoalescableTimer(window, interval, interval, nullptr, Tolerance(interval))
                : SetTimer(window, interval, interval, nullptr)) != 0;
}

void TTimerHub::Remove(const void* key) {
    const auto it = Find(key);
    if (it == FEntries.end())
        return;
    const unsigned interval = it->interval;
    FEntries.erase(it);
    if (std::none_of(FEntries.begin(), FEntries.end(),
                     [&](const Entry& e) { return e.interval == interval; }))
        KillTimer(FWindow.Handle(), interval);
}

void TTimerHub::Restart(const void* key) {
    const auto it = Find(key);
    if (it == FEntries.end())
        return;
    it->since = FDispatches;
    // Killing it first also drops a tick that is already due but not yet taken.
    KillTimer(FWindow.Handle(), it->interval);
    if (!SetSystemTimer(it->interval))
        throw Exception(L"Not enough timers available");
}

bool TTimerHub::Tick(unsigned interval) {
    Step(interval, ++FDispatches);
    return true;
}

// Each timer of the interval takes one step in a dispatch, in the order they joined. A step may
// add, remove, restart or free timers, or run a modal loop in which later dispatches come: the
// next one due is looked up afresh before each turn, and each remembers the dispatch it last
// stepped in, so that none steps twice and one that joined or restarted meanwhile waits.
void TTimerHub::Step(unsigned interval, std::uint64_t dispatch) {
    for (;;) {
        const auto it = std::find_if(FEntries.begin(), FEntries.end(), [&](const Entry& e) {
            return e.interval == interval && e.since < dispatch && e.stepped < dispatch;
        });
        if (it == FEntries.end())
            return;
        it->stepped = dispatch;
        const TTick tick = it->tick; // the entry may go while it runs
        void* const object = it->key;
        try {
            tick(object);
        } catch (...) {
            // Only this timer's step is abandoned. The others take theirs before the error is
            // shown: its box runs a loop of its own and would hold them up, and its own steps
            // there already belong to later dispatches. Still inside the handler, so the error
            // is the one being handled when it is shown.
            Step(interval, dispatch);
            HandleCallbackException();
            return;
        }
    }
}
