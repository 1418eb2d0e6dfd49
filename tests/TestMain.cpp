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

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    Application->Initialize();
    FailOnMessageBox();
    return RUN_ALL_TESTS();
}
