// The system calls behind the seams. Every other test replaces them, so each is held here once
// against the named export of the named system library: a misspelt name, another library or a
// stand-in left as the default fails here rather than on a user's machine.
#include "Dpi.h"
#include "SystemEvents.h"
#include "TestSupport.h"

#include <algorithm>
#include <string_view>

TEST(SystemCalls, TheSessionAndSleepCallsAreTheSystemsOwn) {
    const TSystemEvents events(nullptr);
    Pump(); // the session's calls are looked up on the loop's first idle turn
    const TSystemEventCalls& calls = events.Calls;
    const struct Row {
        const wchar_t* library;
        const char* name;
        const void* held;
    } rows[] = {
        {L"wtsapi32.dll", "WTSRegisterSessionNotification",
         FunctionIn<BOOL(WINAPI*)(HWND, DWORD)>(calls.RegisterSession)},
        {L"wtsapi32.dll", "WTSUnRegisterSessionNotification",
         FunctionIn<BOOL(WINAPI*)(HWND)>(calls.UnregisterSession)},
        {L"user32.dll", "RegisterSuspendResumeNotification",
         FunctionIn<HANDLE(WINAPI*)(HANDLE, DWORD)>(calls.RegisterSuspendResume)},
        {L"user32.dll", "UnregisterSuspendResumeNotification",
         FunctionIn<BOOL(WINAPI*)(HANDLE)>(calls.UnregisterSuspendResume)},
    };
    for (const Row& row : rows) {
        const void* own = SystemExport(row.library, row.name);
        EXPECT_NE(own, nullptr) << row.name << " is not in this system";
        EXPECT_EQ(row.held, own) << row.name;
    }
}

TEST(SystemCalls, TheDpiCallsLookedUpAtRunTimeAreTheSystemsOwn) {
    const struct Row {
        const wchar_t* library;
        const char* name;
    } rows[] = {
        {L"user32.dll", "GetDpiForWindow"},
        {L"user32.dll", "GetDpiForSystem"},
        {L"user32.dll", "GetSystemMetricsForDpi"},
        {L"user32.dll", "AdjustWindowRectExForDpi"},
        {L"user32.dll", "SetThreadDpiAwarenessContext"},
        {L"user32.dll", "GetWindowDpiAwarenessContext"},
        {L"user32.dll", "GetAwarenessFromDpiAwarenessContext"},
        {L"user32.dll", "EnableNonClientDpiScaling"},
        {L"shcore.dll", "GetDpiForMonitor"},
    };
    const std::vector<TLookedUpCall> lookedUp = DpiLookedUpCalls();
    for (const Row& row : rows) {
        const auto call = std::find_if(lookedUp.begin(), lookedUp.end(), [&](const auto& c) {
            return std::string_view(c.Name) == row.name;
        });
        ASSERT_NE(call, lookedUp.end()) << row.name << " is not looked up";
        EXPECT_EQ(std::wstring_view(call->Module), row.library) << row.name;
        const void* own = SystemExport(row.library, row.name);
        EXPECT_NE(own, nullptr) << row.name << " is not in this system";
        EXPECT_EQ(call->Address, own) << row.name;
    }
    // A lookup added later is held against the system here too.
    for (const TLookedUpCall& call : lookedUp)
        EXPECT_TRUE(
            std::any_of(std::begin(rows), std::end(rows),
                        [&](const Row& row) { return row.name == std::string_view(call.Name); }))
            << call.Name << " is looked up but not checked";
}

TEST(SystemCalls, TheTrayIconTalksToTheShellAndFiltersMessagesThroughTheSystem) {
    const TTrayIcon tray(nullptr);
    EXPECT_EQ(FunctionIn<BOOL(WINAPI*)(DWORD, NOTIFYICONDATAW*)>(tray.ShellNotifyIcon),
              SystemExport(L"shell32.dll", "Shell_NotifyIconW"));
    EXPECT_EQ(FunctionIn<BOOL(WINAPI*)(HWND, UINT, DWORD, PCHANGEFILTERSTRUCT)>(
                  TTrayIcon::SystemMessageFilter()),
              SystemExport(L"user32.dll", "ChangeWindowMessageFilterEx"));
    EXPECT_NE(SystemExport(L"user32.dll", "ChangeWindowMessageFilterEx"), nullptr);
}

// The monotonic clock that tells a change of the clock from time passing must count the time the
// machine sleeps, or every sleep would read as the clock jumping forward: GetTickCount64 does,
// QueryUnbiasedInterruptTime does not. Wine counts both alike, so only the call held tells them
// apart here; a reading lies between the system's own, and a test's clock gives way to it again.
TEST(SystemCalls, TheMonotonicClockIsTheSystemsTickCountWhichCountsSleep) {
    EXPECT_EQ(FunctionIn<decltype(&GetTickCount64)>(MonotonicClock()),
              SystemExport(L"kernel32.dll", "GetTickCount64"));
    const ULONGLONG before = GetTickCount64();
    const std::int64_t read = MonotonicMilliSeconds();
    const ULONGLONG after = GetTickCount64();
    EXPECT_LE(before, static_cast<ULONGLONG>(read));
    EXPECT_LE(static_cast<ULONGLONG>(read), after);
    SetMonotonicClock([] { return std::int64_t{42}; });
    EXPECT_EQ(MonotonicMilliSeconds(), 42);
    SetMonotonicClock(nullptr);
    EXPECT_EQ(FunctionIn<decltype(&GetTickCount64)>(MonotonicClock()),
              SystemExport(L"kernel32.dll", "GetTickCount64"));
}

// The local time is the UTC clock read through the rules GetTimeZoneInformation gives, and
// reads as the system's own local time does.
TEST(SystemCalls, TheLocalTimeIsTheSystemsOwn) {
    EXPECT_EQ(reinterpret_cast<const void*>(TimeZoneQuery()),
              SystemExport(L"kernel32.dll", "GetTimeZoneInformation"));
    auto local = [] {
        SYSTEMTIME st;
        GetLocalTime(&st);
        return DateTimeToMilliSeconds(EncodeDateTime(st.wYear, st.wMonth, st.wDay, st.wHour,
                                                     st.wMinute, st.wSecond, st.wMilliseconds));
    };
    const std::int64_t before = local();
    const std::int64_t read = DateTimeToMilliSeconds(Now());
    const std::int64_t after = local();
    EXPECT_LE(before, read);
    EXPECT_LE(read, after);
}

TEST(SystemCalls, APopupMenuIsTrackedByTheSystem) {
    const TPopupMenu menu(nullptr);
    EXPECT_EQ(reinterpret_cast<const void*>(menu.TrackPopupMenuProc),
              SystemExport(L"user32.dll", "TrackPopupMenuEx"));
}

TEST(SystemCalls, TheTimersAreSetThroughTheSystemsCoalescableTimer) {
    const void* own = SystemExport(L"user32.dll", "SetCoalescableTimer");
    EXPECT_NE(own, nullptr) << "SetCoalescableTimer is not in this system";
    EXPECT_EQ(reinterpret_cast<const void*>(Application->TimerHub().SetCoalescableTimer), own);
}
