// A real Tavrin.exe, copied into a folder of its own, started and driven from outside.
#include "TestSupport.h"
#include "f_Options.h"
#include "u_IniUtils.h"

#include <cstdio>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

fs::path BuiltExe() {
    return fs::path(ParamStr0()).parent_path() / L"Tavrin.exe";
}

template <class F> bool WaitFor(F condition, int ms = 15000) {
    for (int waited = 0; waited < ms && !condition(); waited += 50)
        Sleep(50);
    return condition();
}

// One started copy; stopped by its own process handle when the test ends. What is given to run
// before it does runs while its first thread is still suspended.
class TavrinProcess {
public:
    explicit TavrinProcess(
        const fs::path& exe,
        const std::function<void(const PROCESS_INFORMATION&)>& beforeItRuns = {}) {
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        String command = L"\"" + exe.wstring() + L"\"";
        // Seen once under load on a busy machine: a start refused right after the copy, before
        // any of Tavrin ran. Each refusal is reported; three in a row fail the test.
        for (int attempt = 1;; ++attempt) {
            if (CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE,
                               beforeItRuns ? CREATE_SUSPENDED : 0, nullptr,
                               exe.parent_path().c_str(), &si, &FInfo))
                break;
            const DWORD error = GetLastError();
            std::fprintf(stderr, "CreateProcessW refused the start (try %d): system error %lu\n",
                         attempt, error);
            if (attempt == 3)
                throw Exception(L"cannot start " + exe.wstring() + L": system error " +
                                IntToStr(error));
            Sleep(500);
        }
        if (beforeItRuns) {
            beforeItRuns(FInfo);
            ResumeThread(FInfo.hThread);
        }
        CloseHandle(FInfo.hThread);
        WaitForInputIdle(FInfo.hProcess, 15000);
    }
    ~TavrinProcess() {
        if (Running()) {
            TerminateProcess(FInfo.hProcess, 1);
            WaitForSingleObject(FInfo.hProcess, 5000);
        }
        CloseHandle(FInfo.hProcess);
    }
    DWORD Pid() const { return FInfo.dwProcessId; }
    bool Running() const { return WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT; }
    std::optional<DWORD> WaitExit(DWORD ms = 15000) const {
        if (WaitForSingleObject(FInfo.hProcess, ms) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(FInfo.hProcess, &code);
        return code;
    }
    HWND MainWindow() const {
        for (HWND hwnd : TopLevelWindows(Pid(), false))
            if (TextOf(hwnd) == Texts::MainCaption)
                return hwnd;
        return nullptr;
    }

private:
    PROCESS_INFORMATION FInfo{};
};

// The scenarios' hook library, and the hooks set from it on a copy's first thread before it
// runs; undone when the test ends.
class TestHooks {
public:
    TestHooks()
        : FLibrary(LoadLibraryExW((fs::path(ParamStr0()).parent_path() / L"TestHooks.dll").c_str(),
                                  nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {}
    ~TestHooks() {
        for (HHOOK hook : FHooks)
            UnhookWindowsHookEx(hook);
    }
    TestHooks(const TestHooks&) = delete;
    TestHooks& operator=(const TestHooks&) = delete;
    // False where the library, the hook or the system's consent is missing.
    bool Set(int kind, const char* name, DWORD thread) {
        const auto proc = ProcAddress<HOOKPROC>(FLibrary.get(), name);
        HHOOK hook = proc ? SetWindowsHookExW(kind, proc, FLibrary.get(), thread) : nullptr;
        if (hook)
            FHooks.push_back(hook);
        return hook != nullptr;
    }

private:
    UniqueModule FLibrary;
    std::vector<HHOOK> FHooks;
};

// A message box of the process, if one is up.
HWND VisibleMessageBox(DWORD pid) {
    for (HWND hwnd : TopLevelWindows(pid, true))
        if (ClassOf(hwnd) == L"#32770")
            return hwnd;
    return nullptr;
}

// Twelve hours from the start, not aligned to the hour: no break falls due while a test runs.
const std::string QuietSchedule =
    "[Settings]\r\nspnBreakEveryMinutes=720\r\nchkBreakOnTheHour=0\r\n";

struct ProcessFixture : testing::Test {
    fs::path folder;
    fs::path exe;
    fs::path ini;
    ProcessFixture() {
        folder = NewTempFolder(L"TavrinTest");
        exe = folder / L"Tavrin.exe";
        ini = folder / L"Tavrin.ini";
        fs::copy_file(BuiltExe(), exe, fs::copy_options::overwrite_existing);
        WriteBytes(ini, QuietSchedule);
    }
    ~ProcessFixture() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

} // namespace

using TavrinExe = ProcessFixture;

TEST_F(TavrinExe, StartsWithNoVisibleWindowAndEndsWithCodeZeroWhenClosed) {
    const UniqueKernelHandle ticked(CreateEventW(nullptr, TRUE, FALSE, L"TavrinTestFirstTick"));
    ASSERT_TRUE(ticked);
    TestHooks hooks;
    bool hooked = false;
    TavrinProcess tavrin(exe, [&](const PROCESS_INFORMATION& started) {
        hooked = hooks.Set(WH_GETMESSAGE, "SeeTheFirstTick", started.dwThreadId);
    });
    ASSERT_TRUE(hooked);
    ASSERT_TRUE(WaitFor([&] { return tavrin.MainWindow() != nullptr; }));
    // Past the first tick, nothing of it has shown itself.
    ASSERT_EQ(WaitForSingleObject(ticked.get(), 15000), WAIT_OBJECT_0);
    EXPECT_TRUE(TopLevelWindows(tavrin.Pid(), true).empty());
    EXPECT_FALSE(IsWindowVisible(tavrin.MainWindow()));
    PostMessageW(tavrin.MainWindow(), WM_CLOSE, 0, 0); // what the Exit command does
    EXPECT_EQ(tavrin.WaitExit(), std::optional<DWORD>(0));
    EXPECT_EQ(Bytes(ini), QuietSchedule); // nothing is written at exit
}

TEST_F(TavrinExe, ASecondCopyShowsTheMessageAndEndsWithCodeZero) {
    TavrinProcess first(exe);
    ASSERT_TRUE(WaitFor([&] { return first.MainWindow() != nullptr; }));
    TavrinProcess second(exe);
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = VisibleMessageBox(second.Pid())) != nullptr; }));
    const std::vector<String> texts = ChildTexts(box);
    EXPECT_NE(std::find(texts.begin(), texts.end(), Texts::AlreadyRunning), texts.end());
    EXPECT_TRUE(second.Running()); // it waits for the user
    EXPECT_TRUE(second.MainWindow() == nullptr);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(second.WaitExit(), std::optional<DWORD>(0));
    EXPECT_TRUE(first.Running());
    EXPECT_NE(first.MainWindow(), nullptr);
}

// The single-instance guard is the mutex "TAVRIN_SINGLEAPP_MUTEX", which the running copy owns
// from its start: another program finds it by that name and cannot take it, and when the copy
// ends without letting it go the system hands it on abandoned. Held under that name by another
// program, it keeps a copy from starting, as a copy of another build would.
TEST_F(TavrinExe, TheSingleInstanceMutexIsNamedAndOwnedByTheRunningCopy) {
    const wchar_t* const name = L"TAVRIN_SINGLEAPP_MUTEX";
    {
        TavrinProcess first(exe);
        ASSERT_TRUE(WaitFor([&] { return first.MainWindow() != nullptr; }));
        const UniqueKernelHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, name));
        ASSERT_TRUE(mutex) << "no mutex of that name";
        const DWORD whileRunning = WaitForSingleObject(mutex.get(), 0);
        EXPECT_EQ(whileRunning, static_cast<DWORD>(WAIT_TIMEOUT)) << "the running copy owns none";
        if (whileRunning != WAIT_TIMEOUT)
            ReleaseMutex(mutex.get());
        PostMessageW(first.MainWindow(), WM_CLOSE, 0, 0);
        EXPECT_EQ(first.WaitExit(), std::optional<DWORD>(0));
        const DWORD afterItEnded = WaitForSingleObject(mutex.get(), 5000);
        EXPECT_EQ(afterItEnded, static_cast<DWORD>(WAIT_ABANDONED));
        if (afterItEnded == WAIT_ABANDONED || afterItEnded == WAIT_OBJECT_0)
            ReleaseMutex(mutex.get());
    }
    const UniqueKernelHandle held(CreateMutexW(nullptr, TRUE, name));
    ASSERT_TRUE(held);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    TavrinProcess second(exe);
    HWND box = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (box = VisibleMessageBox(second.Pid())) != nullptr; }));
    if (box) {
        const std::vector<String> texts = ChildTexts(box);
        EXPECT_NE(std::find(texts.begin(), texts.end(), Texts::AlreadyRunning), texts.end());
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(second.WaitExit(), std::optional<DWORD>(0));
    }
    EXPECT_TRUE(second.MainWindow() == nullptr);
    ReleaseMutex(held.get());
}

// The system refuses the hidden windows the main window needs, as when the desktop's heap is
// spent: the error box says why, and once it is closed the program ends with a code that says
// it did not start.
TEST_F(TavrinExe, AStartUpThatFailsShowsTheErrorAndEndsWithANonZeroCode) {
    TestHooks hooks;
    bool hooked = false;
    TavrinProcess tavrin(exe, [&](const PROCESS_INFORMATION& started) {
        hooked = hooks.Set(WH_CBT, "RefuseHiddenWindows", started.dwThreadId);
    });
    ASSERT_TRUE(hooked);
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = VisibleMessageBox(tavrin.Pid())) != nullptr; }));
    EXPECT_EQ(TextOf(box), L"Tavrin");
    const std::vector<String> texts = ChildTexts(box);
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"Cannot create a hidden window"), texts.end());
    EXPECT_TRUE(tavrin.Running()); // it waits for the user
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    const std::optional<DWORD> code = tavrin.WaitExit();
    ASSERT_TRUE(code.has_value());
    EXPECT_NE(*code, 0u);
}

namespace {

std::vector<String> EditTexts(HWND dialog) {
    std::vector<String> texts;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (_wcsicmp(ClassOf(child).c_str(), L"Edit") == 0) {
            // Across processes only the message reads an edit's current text.
            wchar_t text[512] = L"";
            DWORD_PTR ignored = 0;
            SendMessageTimeoutW(child, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text),
                                SMTO_ABORTIFHUNG, 5000, &ignored);
            texts.push_back(text);
        }
    return texts;
}

} // namespace

TEST_F(TavrinExe, AMessageInAnyScriptOrWithBlankAndQuoteEdgesComesBackInANewProcess) {
    const String messages[] = {L"Pause caf\u00e9 \u00fcber \u4f11\u606f\u4e00\u4e0b \U0001F600",
                               L"  \"Stand up\" and stretch  ", L"\"half"};
    for (const String& message : messages) {
        std::error_code ignored;
        fs::remove(ini, ignored);
        {
            TfrmOptions options(nullptr);
            options.edtMessage->SetText(message);
            options.spnBreakEveryMinutes->SetValue(720);
            options.chkBreakOnTheHour->SetChecked(false);
            SaveFormSettings(&options, L"Settings", ini.wstring());
        }
        TavrinProcess tavrin(exe);
        // The dialog's window is made when it is first opened: "&Configure..." from the tray
        // menu, as the shell reports a right click (the menu takes the key from the queue).
        for (HWND hwnd : TopLevelWindows(tavrin.Pid(), false))
            if (ClassOf(hwnd) == L"TavrinApplication") {
                PostMessageW(hwnd, TTrayIcon::CallbackMessage, MAKEWPARAM(500, 400),
                             MAKELPARAM(WM_CONTEXTMENU, TTrayIcon::ID));
                PostMessageW(hwnd, WM_CHAR, L'c', 0);
            }
        HWND dialog = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            for (HWND hwnd : TopLevelWindows(tavrin.Pid(), true))
                if (TextOf(hwnd) == Texts::OptionsCaption)
                    dialog = hwnd;
            return dialog != nullptr;
        }));
        // The fields hold what the main window loaded from the file.
        auto shown = [&] {
            const std::vector<String> texts = EditTexts(dialog);
            return std::find(texts.begin(), texts.end(), message) != texts.end();
        };
        EXPECT_TRUE(WaitFor(shown, 5000)) << "message of " << message.size();
    }
}

namespace {

// A menu command as a user chooses it: the shell reports a right click on the icon, and the
// menu takes the item's letter from the queue once it is open. The tray icon listens on the
// application's window.
void ChooseFromTrayMenu(DWORD pid, wchar_t letter) {
    for (HWND hwnd : TopLevelWindows(pid, false))
        if (ClassOf(hwnd) == L"TavrinApplication") {
            PostMessageW(hwnd, TTrayIcon::CallbackMessage, MAKEWPARAM(500, 400),
                         MAKELPARAM(WM_CONTEXTMENU, TTrayIcon::ID));
            PostMessageW(hwnd, WM_CHAR, letter, 0);
        }
}

HWND VisibleWindowOf(DWORD pid, const String& caption) {
    for (HWND hwnd : TopLevelWindows(pid, true))
        if (TextOf(hwnd) == caption)
            return hwnd;
    return nullptr;
}

} // namespace

// "Exit" from the tray menu while a modal window of the program is up: the program ends as from
// an idle tray, with code 0.
TEST_F(TavrinExe, ExitWhileAModalWindowIsOpenEndsWithCodeZero) {
    struct Case {
        const char* what;
        std::function<HWND(TavrinProcess&)> open; // the modal window, once it is up
    } cases[] = {
        {"the options dialog",
         [&](TavrinProcess& tavrin) {
             ChooseFromTrayMenu(tavrin.Pid(), L'c');
             HWND dialog = nullptr;
             WaitFor(
                 [&] { return (dialog = VisibleWindowOf(tavrin.Pid(), Texts::OptionsCaption)); });
             return dialog;
         }},
        {"the About box",
         [&](TavrinProcess& tavrin) {
             ChooseFromTrayMenu(tavrin.Pid(), L'a');
             HWND box = nullptr;
             WaitFor([&] { return (box = VisibleWindowOf(tavrin.Pid(), Texts::AboutCaption)); });
             return box;
         }},
        {"the error box of a refused save",
         [&](TavrinProcess& tavrin) -> HWND {
             // The settings file held open by us with no sharing: the save cannot write it.
             HANDLE held = CreateFileW(ini.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
             EXPECT_NE(held, INVALID_HANDLE_VALUE);
             ChooseFromTrayMenu(tavrin.Pid(), L'c');
             HWND dialog = nullptr;
             WaitFor(
                 [&] { return (dialog = VisibleWindowOf(tavrin.Pid(), Texts::OptionsCaption)); });
             for (HWND child = dialog ? GetWindow(dialog, GW_CHILD) : nullptr; child;
                  child = GetWindow(child, GW_HWNDNEXT))
                 if (TextOf(child) == L"&OK")
                     PostMessageW(child, BM_CLICK, 0, 0);
             HWND box = nullptr;
             WaitFor([&] { return (box = VisibleMessageBox(tavrin.Pid())) != nullptr; });
             if (box) {
                 const std::vector<String> texts = ChildTexts(box);
                 EXPECT_NE(
                     std::find(texts.begin(), texts.end(), Texts::WriteRefused(ini.wstring())),
                     texts.end());
             }
             if (held != INVALID_HANDLE_VALUE)
                 CloseHandle(held);
             return box;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(ini, QuietSchedule);
        TavrinProcess tavrin(exe);
        ASSERT_TRUE(WaitFor([&] { return tavrin.MainWindow() != nullptr; }));
        HWND modal = c.open(tavrin);
        ASSERT_TRUE(modal);
        ChooseFromTrayMenu(tavrin.Pid(), L'x');
        // Its windows go with the process whatever it does; what can go wrong is that it hangs
        // in the modal loop, or ends by a crash or another code.
        EXPECT_EQ(tavrin.WaitExit(), std::optional<DWORD>(0));
    }
}

// taskkill without /f and an installer's Restart Manager send WM_CLOSE to each top-level window
// of the program: whichever of Tavrin's hears it first, the process ends with code 0.
TEST_F(TavrinExe, ACloseFromOutsideToAnyOfItsWindowsEndsItWithCodeZero) {
    const struct Case {
        String className;
        size_t index; // among the windows of that class, in the system's order
    } cases[] = {
        {L"TavrinApplication", 0}, // also the tray icon's
        {L"TavrinForm", 0},        // the hidden main window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className.begin(), c.className.end()) + " " +
                     std::to_string(c.index));
        TavrinProcess tavrin(exe);
        HWND target = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            std::vector<HWND> ofClass;
            for (HWND hwnd : TopLevelWindows(tavrin.Pid(), false))
                if (ClassOf(hwnd) == c.className)
                    ofClass.push_back(hwnd);
            target = c.index < ofClass.size() ? ofClass[c.index] : nullptr;
            return tavrin.MainWindow() && target;
        }));
        PostMessageW(target, WM_CLOSE, 0, 0);
        EXPECT_EQ(tavrin.WaitExit(), std::optional<DWORD>(0));
    }
}

// The Restart Manager of an installer or updater asks each top-level window of the program
// with WM_QUERYENDSESSION and then closes it with WM_ENDSESSION, both with ENDSESSION_CLOSEAPP;
// only a program that ignores them is sent WM_CLOSE after a wait ("Guidelines for
// Applications", Restart Manager). Each answers at once, and the process ends with code 0.
TEST_F(TavrinExe, TheRestartManagersCloseIsAnsweredAtOnceAndEndsItWithCodeZero) {
    TavrinProcess tavrin(exe);
    ASSERT_TRUE(WaitFor([&] { return tavrin.MainWindow() != nullptr; }));
    const std::vector<HWND> windows = TopLevelWindows(tavrin.Pid(), false);
    ASSERT_FALSE(windows.empty());
    for (HWND window : windows) {
        DWORD_PTR answer = 0;
        EXPECT_TRUE(SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP,
                                        SMTO_ABORTIFHUNG, 5000, &answer));
        EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
    }
    for (HWND window : windows) {
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG,
                            5000, &answer);
    }
    EXPECT_EQ(tavrin.WaitExit(), std::optional<DWORD>(0));
}
