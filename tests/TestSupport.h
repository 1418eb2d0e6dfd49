// Helpers shared by the in-process suites.
#pragma once

#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "SysUtils.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

// The program's own texts, where several tests check them.
namespace Texts {
inline const String MainCaption = L"Ulmar Tavrin App";
inline const String OptionsCaption = L"Tavrin Options";
inline const String AboutCaption = L"About...";
inline const String DefaultMessage = L"Take a break!!!";
inline const String NoBreakYet = L"Next break at:"; // the hint before the first tick
inline const String AlreadyRunning =
    L"Tavrin application is already running; please check your system tray.";
inline const String AutoStartRefused =
    L"Unable to enable auto-start.  User account may not have proper security rights.";
inline const String AutoStopRefused =
    L"Unable to disable auto-start.  User account may not have proper security rights.";
inline String WriteRefused(const String& path) {
    return L"Unable to write to " + path;
}
// The overlay's countdown label after a step.
inline String Countdown(int seconds) {
    return L"Auto-closing in " + IntToStr(seconds) + L"...";
}
} // namespace Texts

inline String ClassOf(HWND hwnd) {
    wchar_t name[64] = L"";
    GetClassNameW(hwnd, name, 64);
    return name;
}

// A window of this process answers WM_GETTEXT; of another, this reads the caption the system
// keeps (an edit's current text there needs the message itself).
inline String TextOf(HWND hwnd) {
    wchar_t text[512] = L"";
    GetWindowTextW(hwnd, text, 512);
    return text;
}

// The texts of a window's children, in window order.
inline std::vector<String> ChildTexts(HWND window) {
    std::vector<String> texts;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        texts.push_back(TextOf(child));
    return texts;
}

// The form of a kind that is on the screen, if one is.
template <class T> T* VisibleForm() {
    for (TForm* form : Screen->Forms())
        if (auto* found = dynamic_cast<T*>(form); found && found->Visible())
            return found;
    return nullptr;
}

// Where a control ends on the right in its parent: a spin field's arrows sit inside its layout
// width, right of the text.
inline int OuterRight(TControl* control) {
    auto* spin = dynamic_cast<TSpinEdit*>(control);
    if (!spin)
        return control->Left() + control->Width();
    RECT arrows{};
    GetWindowRect(spin->UpDownHandle(), &arrows);
    MapWindowPoints(HWND_DESKTOP, spin->Parent()->Handle(), reinterpret_cast<POINT*>(&arrows), 2);
    return arrows.right;
}

// A new folder in the temporary folder, named after this process and a count: Wine hands a
// finished process's id to a later one, and what an earlier test of that id left behind is
// never taken over.
inline std::filesystem::path NewTempFolder(const String& prefix) {
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    const String stem = prefix + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-";
    for (unsigned n = 0;; ++n) {
        std::filesystem::path folder = temp / (stem + std::to_wstring(n));
        if (std::filesystem::create_directory(folder))
            return folder;
    }
}

inline std::string Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The file as text: UTF-16 after its mark, else the bytes as they are.
inline String Content(const std::filesystem::path& path) {
    const std::string bytes = Bytes(path);
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0)
        return String(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    return String(bytes.begin(), bytes.end());
}

// The current user's desktop settings: the screen's DPI, the chosen screen saver.
constexpr const wchar_t* DesktopKey = L"Control Panel\\Desktop";

// The per-user Run value that starts a program at log-on.
constexpr const wchar_t* RunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

inline std::optional<String> StoredRunValue(const String& name = L"Tavrin") {
    wchar_t data[1024];
    DWORD size = sizeof(data);
    if (RegGetValueW(HKEY_CURRENT_USER, RunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, data,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    return String(data);
}

inline void SetRunValue(const String& data, const String& name = L"Tavrin") {
    RegSetKeyValueW(HKEY_CURRENT_USER, RunKey, name.c_str(), REG_SZ, data.c_str(),
                    static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

// The USER and GDI objects this process holds. Windows counts them (GetGuiResources); Wine
// answers 0 there, so then each handle table is walked instead: a handle whose upper word is 0
// names its table entry alone, as the handles of 16-bit programs did, and Wine takes it so.
struct GuiObjects {
    DWORD user = 0, gdi = 0;
};

inline GuiObjects CountGuiObjects() {
    const HANDLE self = GetCurrentProcess();
    GuiObjects n{GetGuiResources(self, GR_USEROBJECTS), GetGuiResources(self, GR_GDIOBJECTS)};
    if (n.gdi == 0)
        for (UINT_PTR index = 1; index <= 0xFFFF; ++index)
            n.gdi += GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0;
    if (n.user == 0) {
        // Wine's USER handles: even numbers from 0x20, shared by every process.
        const DWORD pid = GetCurrentProcessId();
        for (UINT_PTR value = 0x20; value <= 0xFFFE; value += 2) {
            const auto window = reinterpret_cast<HWND>(value);
            DWORD owner = 0;
            if (IsWindow(window)) {
                GetWindowThreadProcessId(window, &owner);
                n.user += owner == pid;
            } else if (IsMenu(reinterpret_cast<HMENU>(value))) {
                ++n.user;
            } else if (ICONINFO info{}; GetIconInfo(reinterpret_cast<HICON>(value), &info)) {
                ++n.user;
                DeleteObject(info.hbmColor);
                DeleteObject(info.hbmMask);
            }
        }
    }
    return n;
}

struct ProcessWindowSearch {
    DWORD pid;
    bool visibleOnly;
    std::vector<HWND> found;
};

inline BOOL CALLBACK CollectProcessWindow(HWND hwnd, LPARAM data) {
    auto* s = reinterpret_cast<ProcessWindowSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner == s->pid && (!s->visibleOnly || IsWindowVisible(hwnd)))
        s->found.push_back(hwnd);
    return TRUE;
}

// The top-level windows of a process, hidden ones included unless visibleOnly.
inline std::vector<HWND> TopLevelWindows(DWORD pid, bool visibleOnly) {
    ProcessWindowSearch search{pid, visibleOnly, {}};
    EnumWindows(CollectProcessWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline void DeleteRunValue(const String& name = L"Tavrin") {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, RunKey, name.c_str());
}

// Sets the one clock and the monotonic clock beside it for the test's lifetime. Set and AdvanceMs
// are time passing: both clocks move alike. Jump moves the wall clock alone, as setting the time,
// the time zone or daylight saving does.
class FakeClock {
public:
    explicit FakeClock(TDateTime start) : FNow(start) {
        SetClock([this] { return FNow; });
        SetMonotonicClock([this] { return FMonotonic; });
    }
    ~FakeClock() {
        SetClock(nullptr);
        SetMonotonicClock(nullptr);
    }
    void Set(TDateTime value) {
        FMonotonic += DateTimeToMilliSeconds(value) - DateTimeToMilliSeconds(FNow);
        FNow = value;
    }
    void AdvanceMs(std::int64_t ms) {
        FNow = IncMilliSecond(FNow, ms);
        FMonotonic += ms;
    }
    void Jump(std::int64_t ms) { FNow = IncMilliSecond(FNow, ms); }
    TDateTime Get() const { return FNow; }

private:
    TDateTime FNow;
    std::int64_t FMonotonic = 3'600'000; // an hour after the system started
};

struct ShownMessage {
    String Text;
    String Caption;
    UINT Flags;
};

// Collects message boxes instead of showing them; otherwise any box fails the test.
class MessageBoxRecorder {
public:
    MessageBoxRecorder() {
        Application->OnMessageBox = [this](const String& text, const String& caption, UINT flags) {
            Shown.push_back({text, caption, flags});
            return IDOK;
        };
    }
    ~MessageBoxRecorder();
    std::vector<ShownMessage> Shown;
};

void FailOnMessageBox();

inline TDateTime At(int h, int n, int s, int ms = 0, int day = 15) {
    return EncodeDateTime(2026, 12, day, h, n, s, ms);
}

// An icon's size in pixels; a monochrome icon's mask holds its picture and its mask one above
// the other.
inline SIZE IconSize(HICON icon) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info))
        return {0, 0};
    BITMAP picture{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(picture), &picture);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return {picture.bmWidth, info.hbmColor ? picture.bmHeight : picture.bmHeight / 2};
}

// Runs whatever the queue holds for our windows.
inline void Pump() {
    Application->ProcessMessages();
}

// Makes the calling thread a multithreaded apartment and undoes it: S_OK where the thread was no
// apartment, RPC_E_CHANGED_MODE where it is a single-threaded one.
inline HRESULT TryMultithreadedApartment() {
    const UniqueModule ole32 = LoadSystemLibrary(L"ole32.dll");
    const auto initialize =
        ProcAddress<HRESULT(WINAPI*)(void*, DWORD)>(ole32.get(), "CoInitializeEx");
    const auto uninitialize = ProcAddress<void(WINAPI*)()>(ole32.get(), "CoUninitialize");
    if (!initialize || !uninitialize)
        return E_NOTIMPL;
    const HRESULT result = initialize(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(result))
        uninitialize();
    return result;
}

// Runs the message loop, timers included, until the condition holds; false after the limit.
template <class F>
bool PumpUntil(F condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        Pump();
    }
    return true;
}

// A key's press and release, queued for a window of ours: the loop's dialog navigation sees it.
inline void PressKey(HWND target, WPARAM key) {
    PostMessageW(target, WM_KEYDOWN, key, 1);
    PostMessageW(target, WM_KEYUP, key, 0xC000'0001);
}

// Real input, as the keyboard and the mouse make it: it goes to the window with the focus, or the
// one under the pointer, through the system's own queues. Only tests of a fixture named Input...
// use it: ctest runs those while nothing else runs.
inline void SendKey(WORD key, bool shift = false) {
    std::vector<INPUT> inputs;
    auto add = [&](WORD vk, DWORD flags) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = flags;
        inputs.push_back(in);
    };
    if (shift)
        add(VK_SHIFT, 0);
    add(key, 0);
    add(key, KEYEVENTF_KEYUP);
    if (shift)
        add(VK_SHIFT, KEYEVENTF_KEYUP);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

inline void TypeText(const String& text) {
    std::vector<INPUT> inputs;
    for (wchar_t c : text)
        for (DWORD flags : {DWORD{KEYEVENTF_UNICODE}, DWORD{KEYEVENTF_UNICODE | KEYEVENTF_KEYUP}}) {
            INPUT in{};
            in.type = INPUT_KEYBOARD;
            in.ki.wScan = c;
            in.ki.dwFlags = flags;
            inputs.push_back(in);
        }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Buttons pressed or released where the pointer is, in the order given; MOUSEEVENTF_MOVE alone
// tells the window under the pointer that the mouse is there.
// A mouse event at a screen point, as a pointer that is already there makes it. Wine's server can
// take a late motion report of the pointer's previous place after a move, and a bare press then
// lands there.
inline INPUT MouseAt(POINT screen, DWORD button) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    // Absolute positions run from 0 to 65535 across the primary screen.
    in.mi.dx = MulDiv(screen.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    in.mi.dy = MulDiv(screen.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | button;
    return in;
}

// Mouse events where the pointer is, or, given a point, at that point.
inline void SendMouse(std::initializer_list<DWORD> events, std::optional<POINT> at = {}) {
    std::vector<INPUT> inputs;
    for (DWORD flags : events) {
        INPUT in{};
        in.type = INPUT_MOUSE;
        in.mi.dwFlags = flags;
        inputs.push_back(at ? MouseAt(*at, flags) : in);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// A left click at a screen point, as a hand makes it: the pointer arrives, rests a moment over
// the target (the window under it learns it is there), then the button goes down and up there,
// each naming the point.
inline void RealClick(POINT screen) {
    const auto at = [&](DWORD button) { return MouseAt(screen, button); };
    INPUT move = at(0);
    SendInput(1, &move, sizeof(INPUT));
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    INPUT click[] = {at(MOUSEEVENTF_LEFTDOWN), at(MOUSEEVENTF_LEFTUP)};
    SendInput(2, click, sizeof(INPUT));
}

inline POINT CenterOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The visible top-level windows of a class that belong to this program.
std::vector<HWND> OurVisibleWindows(const wchar_t* className);

// Sends a message to every top-level window of this thread, hidden ones included, as the system
// sends its power, session and display news.
void SendToOurTopLevelWindows(UINT msg, WPARAM wParam, LPARAM lParam);

// The tray menu's open "Pause for" submenu: the menu window of the five pauses, if one is up.
inline HMENU OpenPauseSubmenu() {
    for (HWND window : OurVisibleWindows(L"#32768"))
        if (auto menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
            menu && GetMenuItemCount(menu) == 5)
            return menu;
    return HMENU{};
}

// What Windows sends a shown window when its monitor's scale changes: WM_DPICHANGED with the
// window's rectangle scaled to the new DPI.
inline void SendDpiChanged(TControl& window, int to) {
    RECT now{};
    GetWindowRect(window.Handle(), &now);
    const int at = window.PixelsPerInch();
    RECT suggested{now.left, now.top, now.left + MulDiv(now.right - now.left, to, at),
                   now.top + MulDiv(now.bottom - now.top, to, at)};
    SendMessageW(window.Handle(), WM_DPICHANGED, MAKEWPARAM(to, to),
                 reinterpret_cast<LPARAM>(&suggested));
}

// Steps run from a timer of their own, so they also run inside a message box's loop. A script
// that gets stuck closes our menus and presses OK on our boxes, so that the test fails rather
// than never ends.
struct Script {
    std::vector<std::function<bool()>> steps; // each true when done
    size_t next = 0;
    TTimer timer{nullptr, 25, true};
    std::chrono::steady_clock::time_point deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    Script() {
        timer.OnTimer = [this](TObject*) {
            if (next < steps.size() && steps[next]())
                ++next;
            else if (std::chrono::steady_clock::now() > deadline) {
                if (!OurVisibleWindows(L"#32768").empty())
                    EndMenu();
                for (HWND box : OurVisibleWindows(L"#32770"))
                    PostMessageW(box, WM_COMMAND, IDOK, 0);
                for (TForm* form : Screen->Forms())
                    if (form->Modal())
                        PostMessageW(form->Handle(), WM_CLOSE, 0, 0);
            }
        };
    }
    bool Done() const { return next == steps.size(); }
};

// An export of a system library, found as the loader finds it in the system folder: what a
// seam's default or a call looked up at run time must be. Compared only while the program still
// holds the library, so the address stays the one it has.
inline const void* SystemExport(const wchar_t* library, const char* name) {
    HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module)
        return nullptr;
    const void* found = reinterpret_cast<const void*>(GetProcAddress(module, name));
    FreeLibrary(module);
    return found;
}

// The plain function of type F that a seam holds; nullptr when it holds anything else.
template <class F, class Signature> const void* FunctionIn(const std::function<Signature>& seam) {
    const F* function = seam.template target<F>();
    return function ? reinterpret_cast<const void*>(*function) : nullptr;
}
// The same for a seam that is a plain function pointer itself.
template <class F> const void* FunctionIn(F seam) {
    return reinterpret_cast<const void*>(seam);
}

// The messages this thread takes from its queue, as its loop takes them: input that a test sent
// has been handled once its message to the window meant is seen here and the loop has run on.
class QueueWatch {
public:
    QueueWatch() : FHook(SetWindowsHookExW(WH_GETMESSAGE, Hook, nullptr, GetCurrentThreadId())) {
        Current() = this;
    }
    ~QueueWatch() {
        UnhookWindowsHookEx(FHook);
        Current() = nullptr;
    }
    QueueWatch(const QueueWatch&) = delete;
    QueueWatch& operator=(const QueueWatch&) = delete;
    bool Hooked() const { return FHook != nullptr; }
    // How many messages of the kind were taken, for the window given (any when nullptr) and
    // with the wParam given (any when nullopt).
    int Taken(UINT message, HWND to = nullptr, std::optional<WPARAM> wParam = std::nullopt) const {
        int count = 0;
        for (const MSG& m : FTaken)
            count +=
                m.message == message && (!to || m.hwnd == to) && (!wParam || m.wParam == *wParam);
        return count;
    }

private:
    static QueueWatch*& Current() {
        static thread_local QueueWatch* current = nullptr;
        return current;
    }
    static LRESULT CALLBACK Hook(int code, WPARAM removed, LPARAM message) {
        if (code == HC_ACTION && removed == PM_REMOVE && Current())
            Current()->FTaken.push_back(*reinterpret_cast<const MSG*>(message));
        return CallNextHookEx(nullptr, code, removed, message);
    }
    HHOOK FHook;
    std::vector<MSG> FTaken;
};
