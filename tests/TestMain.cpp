#include "TestSupport.h"

#include <filesystem>
#include <iostream>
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

// What this suite loads or starts from beside itself (the NEEDS of its build), ended by nullptr.
extern const wchar_t* const SuiteNeeds[];

namespace {
// Names each needed file that is not beside the suite: a suite carried elsewhere without one
// fails at once, saying which, rather than in a test that cannot tell why.
bool FindsWhatItNeeds() {
    const std::filesystem::path folder = std::filesystem::path(ParamStr0()).parent_path();
    bool found = true;
    for (const wchar_t* const* name = SuiteNeeds; *name; ++name) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(folder / *name, error)) {
            std::wcerr << L"This suite needs " << *name << L" beside it, in " << folder.wstring()
                       << L", and it is missing.\n";
            found = false;
        }
    }
    return found;
}
} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests) && !FindsWhatItNeeds())
        return 1;
    Application->Initialize();
    FailOnMessageBox();
    return RUN_ALL_TESTS();
}
