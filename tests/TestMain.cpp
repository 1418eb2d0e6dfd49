#include "TestSupport.h"

#include <string>

void FailOnMessageBox() {
    Application->OnMessageBox = [](const String& text, const String&, UINT) {
        ADD_FAILURE() << "unexpected message box: " << std::string(text.begin(), text.end());
        return IDOK;
    };
}

MessageBoxRecorder::~MessageBoxRecorder() {
    FailOnMessageBox();
}

namespace {
struct WindowSearch {
    const wchar_t* className;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectOurs(HWND hwnd, LPARAM data) {
    auto& search = *reinterpret_cast<WindowSearch*>(data);
    wchar_t name[64];
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == GetCurrentProcessId() && IsWindowVisible(hwnd) && GetClassNameW(hwnd, name, 64) &&
        lstrcmpW(name, search.className) == 0)
        search.found.push_back(hwnd);
    return TRUE;
}
} // namespace

std::vector<HWND> OurVisibleWindows(const wchar_t* className) {
    WindowSearch search{className, {}};
    EnumWindows(CollectOurs, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

namespace {
BOOL CALLBACK SendTo(HWND hwnd, LPARAM data) {
    const auto& message = *reinterpret_cast<const MSG*>(data);
    SendMessageW(hwnd, message.message, message.wParam, message.lParam);
    return TRUE;
}
} // namespace

void SendToOurTopLevelWindows(UINT msg, WPARAM wParam, LPARAM lParam) {
    MSG message{};
    message.message = msg;
    message.wParam = wParam;
    message.lParam = lParam;
    EnumThreadWindows(GetCurrentThreadId(), SendTo, reinterpret_cast<LPARAM>(&message));
}

void RealClick(POINT screen) {
    INPUT input[3]{};
    for (INPUT& i : input)
        i.type = INPUT_MOUSE;
    // Absolute positions are in 0..65535 across the primary screen.
    input[0].mi.dx = MulDiv(screen.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input[0].mi.dy = MulDiv(screen.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(3, input, sizeof(INPUT));
}

void RealKeys(const std::vector<WORD>& virtualKeys) {
    std::vector<INPUT> input;
    for (WORD key : virtualKeys)
        for (DWORD flags : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
            INPUT i{};
            i.type = INPUT_KEYBOARD;
            i.ki.wVk = key;
            i.ki.dwFlags = flags;
            input.push_back(i);
        }
    SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    Application->Initialize();
    FailOnMessageBox();
    return RUN_ALL_TESTS();
}
