/*
 * Checks how system facts (version, platform, memory, user and computer name, registered owner)
 * are turned into text and read into TSystemInfo. The pure formatting functions run over tables of
 * cases, and name reading runs against a scripted call that records each buffer size it is
 * offered. The remaining tests compare TSystemInfo with what the same system calls return
 * directly. Where a test needs a certain registry or environment value, a guard object sets it
 * before the TSystemInfo is built and restores it on leaving scope. Registry tests also hold a
 * named mutex through their fixture, which outlives the guards in the test body.
 */
#include "TestSupport.h"

#include "Registry.h"
#include "SystemInfo.h"

#include <optional>

namespace {

// Both paths are relative to HKEY_LOCAL_MACHINE and have no leading backslash, as the Reg calls
// here need. RegInfoKey returns the same paths with one in front.
constexpr const wchar_t* NtKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const wchar_t* Win9xKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// Sets (or removes) one HKLM string value for the test and puts back what was there.
class MachineValue {
public:
    // Members are initialised in declaration order, so FKey and FName are set before Read() uses
    // them for FOld. Only the pointers are kept, so the strings must outlive the object; the tests
    // pass literals and constants.
    MachineValue(const wchar_t* key, const wchar_t* name, std::optional<String> value)
        : FKey(key), FName(name), FOld(Read()) {
        Write(value);
    }
    // An empty FOld removes the value again. Two guards on one value unwind in reverse order, so
    // the later one first restores what the earlier one had set.
    ~MachineValue() { Write(FOld); }

private:
    std::optional<String> Read() const {
        wchar_t buffer[512];
        // The size is in bytes, not characters. RegGetValueW also makes sure a string result ends
        // in a null, so the buffer can be turned into a String without a length.
        DWORD size = sizeof(buffer);
        if (RegGetValueW(HKEY_LOCAL_MACHINE, FKey, FName, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        return String(buffer);
    }
    void Write(const std::optional<String>& value) const {
        HKEY key = nullptr;
        // A failed ASSERT returns from the function it stands in and so needs a void one; that is
        // why it is here and not in the constructor. The key must already exist, as opening does
        // not create it.
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, FKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
        // The stored size counts bytes and includes the terminating null: "Ada Lovelace" has 12
        // characters, so (12 + 1) * 2 = 26 bytes are written.
        if (value)
            RegSetValueExW(key, FName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                           static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
        else
            RegDeleteValueW(key, FName);
        RegCloseKey(key);
    }
    const wchar_t* FKey;
    const wchar_t* FName;
    std::optional<String> FOld;
};

// The machine values are shared by every test process of the prefix, and ctest runs several at
// once: the tests that change them take turns.
struct MachineRegistry : testing::Test {
    // FALSE creates the mutex unowned; if another process has already made it, the call opens that
    // one. Ownership comes from the wait below in either case.
    MachineRegistry() : FTurn(CreateMutexW(nullptr, FALSE, L"TavrinTestsMachineRegistry")) {
        // The wait also ends when the process that held the mutex died without releasing it, so a
        // crashed test does not block the others for good.
        WaitForSingleObject(FTurn.get(), INFINITE);
    }
    // The guards in a test body are destroyed before the fixture, so the old values are back
    // before the next process gets its turn. The handle is closed after this body, when FTurn is
    // destroyed.
    ~MachineRegistry() override { ReleaseMutex(FTurn.get()); }

private:
    UniqueKernelHandle FTurn;
};

// Sets an environment variable for the test and puts back what was there.
class EnvironmentValue {
public:
    EnvironmentValue(const wchar_t* name, const String& value) : FName(name) {
        wchar_t buffer[1024];
        const DWORD length = GetEnvironmentVariableW(name, buffer, 1024);
        // On success the length leaves out the terminating null, so it is at most 1023. A result
        // of 1024 or more is the size needed, and the buffer then holds no value to keep.
        if (length > 0 && length < 1024)
            FOld = String(buffer, length);
        SetEnvironmentVariableW(name, value.c_str());
    }
    // A null value removes the variable from the environment.
    ~EnvironmentValue() { SetEnvironmentVariableW(FName, FOld ? FOld->c_str() : nullptr); }

private:
    const wchar_t* FName;
    std::optional<String> FOld;
};

// A name call that answers from a script: each step fails with an error (and asks for a size)
// or succeeds with a name, the way GetUserNameW does.
struct ScriptedName {
    struct Step {
        DWORD error; // 0: success
        // In a failing step the name is not copied out; its length only sets the size asked for.
        String name;
    };
    std::vector<Step> steps;
    // The buffer size of each call in order, so its length is also the number of calls made.
    std::vector<DWORD> offered;

    // The returned call holds a pointer to this object, which must stay alive and in place while
    // the call is used.
    TNameCall Call() {
        return [this](wchar_t* buffer, DWORD* size) -> BOOL {
            offered.push_back(*size);
            // The entry just added makes the index: the first call takes step 0. A call beyond the
            // script makes at() throw, so an unexpected extra read cannot go unnoticed.
            const Step& step = steps.at(offered.size() - 1);
            if (step.error != 0) {
                *size = static_cast<DWORD>(step.name.size() + 1);
                // The error code is set last, just before returning, so that nothing in between
                // can replace it.
                SetLastError(step.error);
                return FALSE;
            }
            EXPECT_LE(step.name.size() + 1, *size) << "the name must fit the offered buffer";
            wcsncpy(buffer, step.name.c_str(), *size);
            *size = static_cast<DWORD>(step.name.size() + 1);
            return TRUE;
        };
    }
};

} // namespace

using SystemInfoRegistry = MachineRegistry;

// Only the low 16 bits of the build are shown: 0x040A08AE gives 0x08AE, which is 2222. The service
// pack text is taken as it is, blanks included, and the dot stays even when that text is empty.
TEST(SystemInfoText, VersionIsMajorMinorLowBuildAndServicePack) {
    struct Case {
        DWORD major, minor, build;
        const wchar_t* csd;
        const wchar_t* text;
    } cases[] = {
        {5, 1, 600, L"SP3", L"5.1 (600.SP3)"},
        {5, 1, 600, L"", L"5.1 (600.)"},
        {6, 1, 7601, L"Service Pack 1", L"6.1 (7601.Service Pack 1)"},
        {10, 0, 22631, L"", L"10.0 (22631.)"},
        {4, 10, 0x040A'08AE, L" A ", L"4.10 (2222. A )"}, // the high word holds the version
        {4, 0, 0xFFFF'0000, L"", L"4.0 (0.)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OSVersionText(c.major, c.minor, c.build, c.csd), c.text) << c.build;
}

TEST(SystemInfoText, PlatformNameByIdentifier) {
    struct Case {
        DWORD id;
        const wchar_t* name;
    } cases[] = {{0, L"Windows 3.1"}, {1, L"Windows 95"}, {2, L"Windows NT"}, {3, L""}, {4, L""},
                 {0xFFFF'FFFF, L""}};
    for (const Case& c : cases)
        EXPECT_EQ(PlatformName(c.id), c.name) << c.id;
}

// Bytes are divided by 1024 and rounded down: 5 GiB + 1536 bytes is 5242880 + 1.5, shown as
// 5242881. The largest 64-bit count gives 2^54 - 1, so nothing may be added for rounding before
// the division.
TEST(SystemInfoText, MemoryIsWholeKibibytesWithoutGroupingAbove4GiBToo) {
    constexpr std::uint64_t GiB = 1ull << 30;
    struct Case {
        std::uint64_t bytes;
        const wchar_t* text;
    } cases[] = {
        {0, L"0 Kb"},
        {1023, L"0 Kb"},
        {1024, L"1 Kb"},
        {2 * GiB - 1, L"2097151 Kb"},
        {4 * GiB, L"4194304 Kb"}, // a 32-bit count would wrap to 0 here
        {5 * GiB + 1536, L"5242881 Kb"},
        {64 * GiB, L"67108864 Kb"},
        {~0ull, L"18014398509481983 Kb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MemoryText(c.bytes), c.text) << c.bytes;
}

TEST(SystemInfoText, RegistryKeyByPlatformIdentifier) {
    struct Case {
        DWORD id;
        const wchar_t* key; // nullptr: none applies
    } cases[] = {
        {0, nullptr},
        {1, L"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"},
        {2, L"\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"},
        {3, nullptr},
    };
    // EXPECT_STREQ compares the characters, where EXPECT_EQ on two pointers would compare
    // addresses; the null case needs only the pointer.
    for (const Case& c : cases) {
        const wchar_t* key = RegInfoKey(c.id);
        if (!c.key)
            EXPECT_EQ(key, nullptr) << c.id;
        else
            EXPECT_STREQ(key, c.key) << c.id;
    }
}

// A second call is expected only if the error says the buffer was too small and the size asked for
// exceeds the one offered. The 60-character name asks for 61, so the offers are 50 and 61; "short"
// asks for 6, less than the 50 it had, and reading ends with an empty name.
TEST(SystemInfoNames, ReadAgainIntoTheSizeAskedForOnlyWhenTheBufferIsTooSmall) {
    const String long60(60, L'u');
    const String name15 = L"WORKSTATION-015";
    struct Case {
        const char* what;
        DWORD size;
        std::vector<ScriptedName::Step> steps;
        String result;
        std::vector<DWORD> offered;
    } cases[] = {
        {"fits", 50, {{0, L"ada"}}, L"ada", {50}},
        {"15-character computer name", 16, {{0, name15}}, name15, {16}},
        {"user name too long",
         50,
         {{ERROR_INSUFFICIENT_BUFFER, long60}, {0, long60}},
         long60,
         {50, 61}},
        {"computer name too long",
         16,
         {{ERROR_BUFFER_OVERFLOW, long60}, {0, long60}},
         long60,
         {16, 61}},
        {"other failure", 50, {{ERROR_ACCESS_DENIED, L"x"}}, L"", {50}},
        {"too small, then failure",
         50,
         {{ERROR_INSUFFICIENT_BUFFER, long60}, {ERROR_NOT_ENOUGH_MEMORY, L""}},
         L"",
         {50, 61}},
        {"too small but asks for no more", 50, {{ERROR_INSUFFICIENT_BUFFER, L"short"}}, L"", {50}},
    };
    for (const Case& c : cases) {
        ScriptedName script{c.steps, {}};
        EXPECT_EQ(ReadSystemName(script.Call(), c.size), c.result) << c.what;
        // Comparing the whole list checks the number of calls as well as their sizes.
        EXPECT_EQ(script.offered, c.offered) << c.what;
    }
}

TEST(SystemInfoNames, TheComputerNameIsTheSystemsWhole) {
    wchar_t expected[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(expected, &size));
    TSystemInfo info(nullptr);
    EXPECT_EQ(info.ComputerName(), expected);
    EXPECT_FALSE(info.ComputerName().empty());
}

TEST(SystemInfoNames, AUserNameLongerThan50CharactersIsReadWhole) {
    // Wine answers GetUserNameW from this variable, which lets the test choose the name. Where it
    // does not, the test fails: a skip would count as a pass with nothing checked.
    const String name = L"a-user-name-of-sixty-characters-which-is-ten-more-than-fifty";
    ASSERT_EQ(name.size(), 60u);
    EnvironmentValue user(L"WINEUSERNAME", name);
    wchar_t probe[80];
    DWORD size = 80;
    // The direct call proves the set-up first, so a later mismatch points at TSystemInfo and not
    // at the environment.
    ASSERT_TRUE(GetUserNameW(probe, &size) && probe == name)
        << "the system's user name did not follow WINEUSERNAME: the test's set-up does not hold";
    TSystemInfo info(nullptr);
    EXPECT_EQ(info.UserName(), name);
    // Reading again must replace the name with the same whole text, neither cut nor appended to.
    info.GetUser();
    EXPECT_EQ(info.UserName(), name);
}

TEST(SystemInfoNames, AFailingUserNameCallLeavesAnEmptyName) {
    EnvironmentValue user(L"WINEUSERNAME", L"");
    wchar_t probe[80];
    DWORD size = 80;
    ASSERT_FALSE(GetUserNameW(probe, &size))
        << "the system still names a user without WINEUSERNAME: the test's set-up does not hold";
    TSystemInfo info(nullptr);
    EXPECT_EQ(info.UserName(), L"");
    EXPECT_EQ(info.UserName().c_str()[0], L'\0');
}

TEST(SystemInfo, MemoryComesFromThe64BitCall) {
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx fails unless the structure's length is set beforehand.
    status.dwLength = sizeof(status);
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    TSystemInfo info(nullptr);
    EXPECT_EQ(info.TotalPhys(), MemoryText(status.ullTotalPhys));
    // What is free changes from moment to moment; it is a whole number of Kb below the total.
    const String avail = info.AvailPhys();
    // More than three characters means at least one stands before " Kb", and keeps the
    // subtractions below from wrapping round.
    ASSERT_GT(avail.size(), 3u);
    EXPECT_EQ(avail.substr(avail.size() - 3), L" Kb");
    const String digits = avail.substr(0, avail.size() - 3);
    EXPECT_EQ(digits.find_first_not_of(L"0123456789"), String::npos) << avail.c_str();
    EXPECT_LE(std::stoull(digits), status.ullTotalPhys >> 10);
}

TEST(SystemInfo, VersionAndPlatformAreTheSystemsAndTheRealOnes) {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ASSERT_TRUE(GetVersionExW(&version));
#pragma GCC diagnostic pop
    TSystemInfo info(nullptr);
    EXPECT_EQ(info.OSVersion(), OSVersionText(version.dwMajorVersion, version.dwMinorVersion,
                                              version.dwBuildNumber, version.szCSDVersion));
    EXPECT_EQ(info.OSPlatform(), L"Windows NT");

    // The manifest's supported versions make the version call report what the kernel reports,
    // not a compatibility value.
    using RtlGetVersionProc = LONG(WINAPI*)(OSVERSIONINFOW*);
    // The cast through void* avoids GCC's warning about converting between unlike function types.
    // Every Windows process has ntdll loaded, so its handle can be had without loading it.
    auto rtlGetVersion = reinterpret_cast<RtlGetVersionProc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll"), "RtlGetVersion")));
    ASSERT_NE(rtlGetVersion, nullptr);
    OSVERSIONINFOW real{};
    real.dwOSVersionInfoSize = sizeof(real);
    ASSERT_EQ(rtlGetVersion(&real), 0);
    EXPECT_EQ(info.OSVersion(), OSVersionText(real.dwMajorVersion, real.dwMinorVersion,
                                              real.dwBuildNumber, real.szCSDVersion));
}

TEST_F(SystemInfoRegistry, OwnerWithoutOrganisationUnderTheNtKey) {
    MachineValue owner(NtKey, L"RegisteredOwner", L"Ada Lovelace");
    MachineValue company(NtKey, L"RegisteredOrganization", std::nullopt);
    TSystemInfo info(nullptr);
    EXPECT_EQ(info.RegOwner(), L"Ada Lovelace");
    EXPECT_EQ(info.RegCompany(), L"");
}

// Each platform identifier must read its own key alone: identifier 1 has no organisation there,
// and the expected result is empty text, not the "NT company" of the other key.
TEST_F(SystemInfoRegistry, TheKeyFollowsThePlatformIdentifier) {
    MachineValue ntOwner(NtKey, L"RegisteredOwner", L"NT owner");
    MachineValue ntCompany(NtKey, L"RegisteredOrganization", L"NT company");
    MachineValue oldOwner(Win9xKey, L"RegisteredOwner", L"9x owner");
    MachineValue oldCompany(Win9xKey, L"RegisteredOrganization", std::nullopt);
    struct Case {
        DWORD id;
        bool applies;
        const wchar_t* owner;
        const wchar_t* company;
    } cases[] = {
        {0, false, L"", L""},
        {1, true, L"9x owner", L""},
        {2, true, L"NT owner", L"NT company"},
        {3, false, L"", L""},
    };
    for (const Case& c : cases) {
        const auto read = ReadRegInfo(c.id);
        // A missing result means that no key applies, which differs from a key whose values are
        // absent: that gives a result with empty text.
        ASSERT_EQ(read.has_value(), c.applies) << c.id;
        if (read) {
            EXPECT_EQ(read->Owner, c.owner) << c.id;
            EXPECT_EQ(read->Company, c.company) << c.id;
        }
    }
    // Refreshing reads the values as they are now.
    TSystemInfo info(nullptr);
    EXPECT_EQ(info.RegCompany(), L"NT company");
    MachineValue changed(NtKey, L"RegisteredOrganization", L"Changed");
    info.GetRegInfo();
    EXPECT_EQ(info.RegCompany(), L"Changed");
}

TEST_F(SystemInfoRegistry, AnOwnerThatIsNotTextReadsAsEmpty) {
    MachineValue company(NtKey, L"RegisteredOrganization", L"Company");
    // This guard remembers the old owner before the number is written under the same name, and its
    // destructor then replaces or removes that number.
    MachineValue removed(NtKey, L"RegisteredOwner", std::nullopt);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, NtKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    const DWORD number = 7;
    RegSetValueExW(key, L"RegisteredOwner", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                   sizeof(number));
    RegCloseKey(key);
    TSystemInfo info(nullptr); // no error box: FailOnMessageBox watches
    EXPECT_EQ(info.RegOwner(), L"");
    EXPECT_EQ(info.RegCompany(), L"Company");
}

TEST_F(SystemInfoRegistry, TheMachineKeyIsOpenedForReadingOnly) {
    TRegistry registry; // full access unless told otherwise
    ASSERT_TRUE(OpenRegInfoKey(registry, 2));
    ASSERT_NE(registry.CurrentKey(), nullptr);
    // The handle carries read rights only, so a write through it is refused.
    const wchar_t probe[] = L"x";
    const LSTATUS status = RegSetValueExW(registry.CurrentKey(), L"TavrinProbe", 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(probe), sizeof(probe));
    // If the write did go through, the probe value is removed before the expectation below reports
    // the failure.
    if (status == ERROR_SUCCESS)
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, NtKey, L"TavrinProbe");
    EXPECT_EQ(status, ERROR_ACCESS_DENIED);
    DWORD type = 0;
    // With no data buffer the query only asks whether the value can be read, which shows that the
    // handle is usable and not merely refused everything.
    EXPECT_EQ(RegQueryValueExW(registry.CurrentKey(), L"CurrentVersion", nullptr, &type, nullptr,
                               nullptr),
              ERROR_SUCCESS);
}
