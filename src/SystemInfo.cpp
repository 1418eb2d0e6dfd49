/*
 * Gathers the computer and user names, the memory, the Windows version and the registered owner as
 * display strings, read once when a TSystemInfo is constructed. Free functions do the formatting,
 * the registry lookup and the buffer handling, and the methods store what these return. No failure
 * is reported: the string concerned is left as it was or becomes empty. FPlatformID links two of
 * the methods: the version call sets it and the registry lookup chooses its key by it.
 */
#include "SystemInfo.h"

#include "Registry.h"
#include "SysUtils.h"

#include <cwchar>
#include <vector>

namespace {

// The longest computer name plus its terminating zero, and the user name's first try.
constexpr DWORD ComputerNameChars = MAX_COMPUTERNAME_LENGTH + 1;
constexpr DWORD UserNameChars = 50;

// The two name calls count differently: on success GetUserNameW includes the terminating zero in
// the length and GetComputerNameW does not. Looking for the zero serves both, and the buffer's
// size bounds the search.
String UpToZero(const std::vector<wchar_t>& buffer) {
    return String(buffer.data(), wcsnlen(buffer.data(), buffer.size()));
}

// A value that is not text is a fact we cannot obtain, not an error to report.
String ReadText(const TRegistry& registry, const wchar_t* name) {
    try {
        return registry.ReadString(name);
    } catch (const Exception&) {
        return L"";
    }
}

} // namespace

// The mask drops what Windows 95 and 98 pack into the high word: 0x040A08AE gives 2222. With an
// empty csd the text ends in a bare dot, as in "10.0 (19045.)".
String OSVersionText(DWORD major, DWORD minor, DWORD build, const String& csd) {
    return Format(L"%d.%d (%d.%s)", static_cast<int>(major), static_cast<int>(minor),
                  static_cast<int>(build & 0xFFFF), csd.c_str());
}

String PlatformName(DWORD platformId) {
    switch (platformId) {
    case 0:
        return L"Windows 3.1";
    case 1:
        return L"Windows 95";
    case 2:
        return L"Windows NT";
    }
    return L"";
}

// The shift rounds down: 1535 bytes give "1 Kb".
String MemoryText(std::uint64_t bytes) {
    return IntToStr(static_cast<std::int64_t>(bytes >> 10)) + L" Kb";
}

const wchar_t* RegInfoKey(DWORD platformId) {
    switch (platformId) {
    case 1:
        return L"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    case 2:
        return L"\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    }
    return nullptr;
}

bool OpenRegInfoKey(TRegistry& registry, DWORD platformId) {
    const wchar_t* key = RegInfoKey(platformId);
    if (!key)
        return false;
    // Reading needs no more, and a standard user is refused full access to the machine key.
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    return registry.OpenKeyReadOnly(key);
}

std::optional<TRegInfo> ReadRegInfo(DWORD platformId) {
    TRegistry registry(KEY_READ);
    if (!OpenRegInfoKey(registry, platformId))
        return std::nullopt;
    return TRegInfo{ReadText(registry, L"RegisteredOwner"),
                    ReadText(registry, L"RegisteredOrganization")};
}

String ReadSystemName(const TNameCall& call, DWORD size) {
    std::vector<wchar_t> buffer(size, L'\0');
    DWORD length = size;
    if (call(buffer.data(), &length))
        return UpToZero(buffer);
    const DWORD error = GetLastError();
    // A second call is made only for a buffer that was too small, and only if the size asked for
    // is larger than the one that failed: 50 offered and 61 asked for allocates 61.
    if ((error != ERROR_INSUFFICIENT_BUFFER && error != ERROR_BUFFER_OVERFLOW) || length <= size)
        return L"";
    buffer.assign(length, L'\0');
    if (call(buffer.data(), &length))
        return UpToZero(buffer);
    return L"";
}

TSystemInfo::TSystemInfo(TComponent* AOwner) : TComponent(AOwner) {
    GetComputer();
    GetUser();
    GetMemory();
    GetOSVersion();
    GetRegInfo();
}

void TSystemInfo::GetComputer() {
    FComputerName = ReadSystemName(GetComputerNameW, ComputerNameChars);
}

void TSystemInfo::GetUser() {
    FUserName = ReadSystemName(GetUserNameW, UserNameChars);
}

void TSystemInfo::GetMemory() {
    // The 64-bit call: the legacy one saturates at 2 GiB in a 32-bit program.
    MEMORYSTATUSEX status{};
    // The call fails unless the structure's size is filled in first.
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status))
        return;
    FTotalPhys = MemoryText(status.ullTotalPhys);
    FAvailPhys = MemoryText(status.ullAvailPhys);
}

void TSystemInfo::GetOSVersion() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExW(&info))
        return;
#pragma GCC diagnostic pop
    FVersion = OSVersionText(info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber,
                             String(info.szCSDVersion, wcsnlen(info.szCSDVersion, 128)));
    // Stays 0 if the first version call fails; RegInfoKey then has no key to give, and GetRegInfo
    // leaves the owner and company alone.
    FPlatformID = info.dwPlatformId;
    FPlatform = PlatformName(FPlatformID);
}

void TSystemInfo::GetRegInfo() {
    if (auto info = ReadRegInfo(FPlatformID)) {
        FRegOwner = std::move(info->Owner);
        FRegCompany = std::move(info->Company);
    }
}
