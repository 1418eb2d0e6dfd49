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
    : FWindow(true, [this](UINT msg, WPARAM wParam, LPARAM, LRESULT&) {
          return msg == WM_TIMER && Tick(static_cast<unsigned>(wParam));
      }) {}

TTimerHub::~TTimerHub() {
    for (const Entry& entry : FEntries)
        if (entry.gone)
            entry.gone();
}

std::vector<TTimerHub::Entry>::iterator TTimerHub::Find(const void* key) {
    return std::find_if(FEntries.begin(), FEntries.end(),
                        [&](const Entry& e) { return e.key == key; });
}

void TTimerHub::Add(const void* key, unsigned interval, TTick tick, TTick gone) {
    const bool first = std::none_of(FEntries.begin(), FEntries.end(),
                                    [&](const Entry& e) { return e.interval == interval; });
    FEntries.push_back({key, interval, std::move(tick), std::move(gone), FDispatches});
    // The system timer's id is its interval.
    if (first && !SetTimer(FWindow.Handle(), interval, interval, nullptr)) {
        FEntries.pop_back();
        throw Exception(L"Not enough timers available");
    }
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
    if (!SetTimer(FWindow.Handle(), it->interval, it->interval, nullptr))
        throw Exception(L"Not enough timers available");
}

bool TTimerHub::Tick(unsigned interval) {
    const std::uint64_t dispatch = ++FDispatches;
    // A tick may add, remove, restart or free timers: walk the keys due now and look each one
    // up again before its turn.
    std::vector<const void*> due;
    for (const Entry& e : FEntries)
        if (e.interval == interval && e.since < dispatch)
            due.push_back(e.key);
    for (const void* key : due)
        if (const auto it = Find(key); it != FEntries.end() && it->since < dispatch) {
            const TTick tick = it->tick; // the entry may go while it runs
            tick();
        }
    return true;
}
