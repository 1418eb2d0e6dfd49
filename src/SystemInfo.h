// A few facts about the machine and the user, gathered when the component is created.
#pragma once

#include "Classes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <windows.h>

class TSystemInfo : public TComponent {
public:
    explicit TSystemInfo(TComponent* AOwner);

    const String& ComputerName() const noexcept { return FComputerName; }
    const String& UserName() const noexcept { return FUserName; }
    const String& RegOwner() const noexcept { return FRegOwner; }
    const String& RegCompany() const noexcept { return FRegCompany; }
    const String& OSVersion() const noexcept { return FVersion; }
    const String& OSPlatform() const noexcept { return FPlatform; }
    const String& TotalPhys() const noexcept { return FTotalPhys; }
    const String& AvailPhys() const noexcept { return FAvailPhys; }

    // Each refreshes its own facts; GetRegInfo uses the platform that GetOSVersion found.
    void GetComputer();
    void GetUser();
    void GetMemory();
    void GetOSVersion();
    void GetRegInfo();

private:
    String FComputerName;
    String FUserName;
    String FRegOwner;
    String FRegCompany;
    String FVersion;
    String FPlatform;
    String FTotalPhys;
    String FAvailPhys;
    DWORD FPlatformID = 0;
};

// The pieces the component is made of, each a plain function of its inputs.

// "major.minor (build.csd)" with the low 16 bits of the build.
String OSVersionText(DWORD major, DWORD minor, DWORD build, const String& csd);
String PlatformName(DWORD platformId);
// Whole KiB followed by " Kb".
String MemoryText(std::uint64_t bytes);
// The machine key holding the registered owner for a platform, or nullptr when none applies.
const wchar_t* RegInfoKey(DWORD platformId);

class TRegistry;
// Opens the platform's machine key for reading only; false when none applies or it does not open.
bool OpenRegInfoKey(TRegistry& registry, DWORD platformId);

struct TRegInfo {
    String Owner;
    String Company;
};
// The owner and organisation (empty when missing); nullopt when no key applies or it does not open.
std::optional<TRegInfo> ReadRegInfo(DWORD platformId);

// Calls a name function of the GetUserNameW kind with a buffer of `size` characters; when the
// system says that is too small, once more with the size it asks for. Any other failure gives "".
using TNameCall = std::function<BOOL(wchar_t* buffer, DWORD* size)>;
String ReadSystemName(const TNameCall& call, DWORD size);
