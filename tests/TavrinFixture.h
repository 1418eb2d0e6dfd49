// The program's two long-lived windows, created as the main block creates them, on a fake clock.
#pragma once

#include "TestSupport.h"
#include "f_Background.h"
#include "f_Options.h"
#include "f_main.h"

#include <wtsapi32.h>

// What the shell sends for a right click at the pointer, in the protocol the icon agreed to;
// queued rather than sent for a command that opens a modal loop of its own. Version 4 can name
// another anchor for the menu than the pointer.
inline void RightClickTrayIcon(TTrayIcon& icon, bool queued = false,
                               std::optional<POINT> anchorAt = std::nullopt) {
    HWND tray = icon.Handle();
    const auto deliver = [queued](HWND to, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (queued)
            PostMessageW(to, msg, wParam, lParam);
        else
            SendMessageW(to, msg, wParam, lParam);
    };
    POINT at{};
    if (anchorAt)
        at = *anchorAt;
    else
        GetCursorPos(&at);
    if (icon.Version() == NOTIFYICON_VERSION_4) {
        const WPARAM anchor = MAKEWPARAM(at.x, at.y);
        for (UINT event : {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU})
            deliver(tray, TTrayIcon::CallbackMessage, anchor, MAKELPARAM(event, TTrayIcon::ID));
    } else {
        for (UINT event : {WM_RBUTTONDOWN, WM_RBUTTONUP})
            deliver(tray, TTrayIcon::CallbackMessage, TTrayIcon::ID, event);
    }
}

// A command of the tray menu chosen by its accelerator, left in the queue: the menu takes the
// key from there once it is open.
inline void QueueChooseFromTrayMenu(TTrayIcon& icon, wchar_t accelerator) {
    RightClickTrayIcon(icon, true);
    PostMessageW(icon.Handle(), WM_CHAR, accelerator, 0);
}

// What the system sends of sleep and the session, to every top-level window of ours.
inline void Power(WPARAM event) {
    SendToOurTopLevelWindows(WM_POWERBROADCAST, event, 0);
}

inline DWORD ThisSession() {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return session;
}

inline void Session(WPARAM change, DWORD session = ThisSession()) {
    SendToOurTopLevelWindows(WM_WTSSESSION_CHANGE, change, session);
}

struct TavrinFixture : testing::Test {
    FakeClock clock{At(10, 20, 15, 123)};
    TfrmMain* main;
    TfrmBackground* overlay;

    TavrinFixture() {
        // A copy killed at its time limit may have left one: every test starts without it.
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(TfrmMain::SettingsFileName()), ignored);
        frmMain = main = new TfrmMain(nullptr);
        frmBackground = overlay = new TfrmBackground(nullptr);
        // The hidden main window, which the program has from its loop's first idle turn.
        main->Handle();
        // The tests step both timers themselves.
        main->tmrMain->OnTimer = nullptr;
        overlay->tmrBackground->OnTimer = nullptr;
    }
    ~TavrinFixture() override {
        delete overlay;
        delete main;
        frmMain = nullptr;
        frmBackground = nullptr;
    }

    TfrmOptions& Options() { return *main->Options(); }
    void Tick() { main->tmrMainTimer(main->tmrMain); }
    void OverlayTick() { overlay->tmrBackgroundTimer(overlay->tmrBackground); }
    String Hint() { return main->trayIcon->Hint(); }
    static String HintFor(TDateTime t) { return L"Next break at " + DateTimeToStr(t); }
    // Right-click on the tray icon, then the item's accelerator keys in the menu's own loop; a
    // carriage return is the Enter key, which the menu takes as a key press.
    void ChooseFromTrayMenu(const wchar_t* keys, std::optional<POINT> anchor = std::nullopt) {
        for (const wchar_t* key = keys; *key; ++key)
            if (*key == L'\r')
                PressKey(main->trayIcon->Handle(), VK_RETURN);
            else
                PostMessageW(main->trayIcon->Handle(), WM_CHAR, *key, 0);
        RightClickTrayIcon(false, anchor);
    }
    void ChooseFromTrayMenu(wchar_t accelerator) {
        const wchar_t keys[] = {accelerator, 0};
        ChooseFromTrayMenu(keys);
    }
    void RightClickTrayIcon(bool queued = false, std::optional<POINT> anchor = std::nullopt) {
        ::RightClickTrayIcon(*main->trayIcon, queued, anchor);
    }
    // The same choice, left in the queue: the menu takes the key from there once it is open.
    void QueueChooseFromTrayMenu(wchar_t accelerator) {
        ::QueueChooseFromTrayMenu(*main->trayIcon, accelerator);
    }
    // How many forms of a kind are on the screen.
    template <class T> static int VisibleForms() {
        int count = 0;
        for (TForm* form : Screen->Forms())
            count += dynamic_cast<T*>(form) && form->Visible();
        return count;
    }
};

// The same, with both timers ticking through the real message loop.
struct LiveTavrinFixture : TavrinFixture {
    int ticks = 0; // of the main timer
    LiveTavrinFixture() {
        main->tmrMain->OnTimer = [this](TObject* sender) {
            main->tmrMainTimer(sender);
            ++ticks;
        };
        overlay->tmrBackground->OnTimer = [this](TObject* sender) {
            overlay->tmrBackgroundTimer(sender);
        };
    }
    // The first real tick has put the first break into the hint.
    bool FirstTickDone() {
        return PumpUntil([this] { return Hint() != Texts::NoBreakYet; });
    }
    // Runs the loop until the main timer has ticked once more.
    bool NextTick() {
        const int seen = ticks;
        return PumpUntil([&] { return ticks > seen; });
    }
};
