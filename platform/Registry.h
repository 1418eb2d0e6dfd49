// The registry accessor: one open key at a time under a root key.
#pragma once

#include "Classes.h"

#include <functional>
#include <windows.h>

class TRegistry : public TObject {
public:
    explicit TRegistry(REGSAM access = KEY_ALL_ACCESS) : FAccess(access) {}
    ~TRegistry() override { CloseKey(); }
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey() const noexcept { return FRootKey; }
    void SetRootKey(HKEY value); // closes the open key
    HKEY CurrentKey() const noexcept { return FCurrentKey; }

    // A path with a leading backslash starts at the root key, one without at the open key.
    // False when the key does not exist (and may not be created) or access is refused.
    bool OpenKey(const String& Key, bool CanCreate);
    bool OpenKeyReadOnly(const String& Key);
    void CloseKey();

    bool ValueExists(const String& Name) const;
    // Empty when the value is absent; a value that is not text raises.
    String ReadString(const String& Name) const;
    // A refused write raises.
    void WriteString(const String& Name, const String& Value);
    // The system's answer: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND when there is no such value, or
    // the refusal.
    LSTATUS DeleteValue(const String& Name);

    // What opens keys, stores values and deletes them. Tests put refusals here, since Wine grants
    // every registry access; an empty function keeps the system call.
    using TKeyOpener =
        std::function<LSTATUS(HKEY base, const wchar_t* path, REGSAM access, HKEY* opened)>;
    using TValueWriter = std::function<LSTATUS(HKEY key, const wchar_t* name, DWORD type,
                                               const BYTE* data, DWORD size)>;
    using TValueDeleter = std::function<LSTATUS(HKEY key, const wchar_t* name)>;
    static void SetKeyOpener(TKeyOpener opener);
    static void SetValueWriter(TValueWriter writer);
    static void SetValueDeleter(TValueDeleter deleter);

private:
    bool Open(const String& Key, REGSAM access, bool canCreate);
    REGSAM FAccess;
    HKEY FRootKey = HKEY_CURRENT_USER;
    HKEY FCurrentKey = nullptr;
};
