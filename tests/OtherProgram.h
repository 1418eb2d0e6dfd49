// A window of another program, for tests where Tavrin meets the program the user works in.
#pragma once

#include "TestSupport.h"

#include <atomic>
#include <thread>

// Another program's window with a text field, on a thread of its own: its own input queue, its
// own message loop, as another program has.
class OtherProgram {
public:
    OtherProgram() {
        FThread = std::thread([this] {
            FWindow = CreateWindowExW(0, L"EDIT", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                      Screen->Width(), Screen->Height(), nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
            FThreadId = GetCurrentThreadId();
            FReady = true;
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            DestroyWindow(FWindow);
        });
        while (!FReady)
            Sleep(10);
    }
    ~OtherProgram() {
        PostThreadMessageW(FThreadId, WM_QUIT, 0, 0);
        FThread.join();
    }
    HWND Window() const { return FWindow; }
    DWORD ThreadId() const { return FThreadId; }
    String Text() const { return TextOf(FWindow); }

private:
    std::thread FThread;
    std::atomic<bool> FReady{false};
    HWND FWindow = nullptr;
    DWORD FThreadId = 0;
};
