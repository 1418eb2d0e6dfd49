#include "Registry.h"

namespace {

TRegistry::TKeyOpener& KeyOpener() {
    static TRegistry::TKeyOpener opener;
    return opener;
}

TRegistry::TValueWriter& ValueWriter() {
    static TRegistry::TValueWriter writer;
    return writer;
}

TRegistry::TValueDeleter& ValueDeleter() {
    static TRegistry::TValueDeleter deleter;
    return deleter;
}

} // namespace

void TRegistry::SetKeyOpener(TKeyOpener opener) {
    KeyOpener() = std::move(opener);
}

void TRegistry::SetValueWriter(TValueWriter writer) {
    ValueWriter() = std::move(writer);
}

void TRegistry::SetValueDeleter(TValueDeleter deleter) {
    ValueDeleter() = std::move(deleter);
}

void TRegistry::SetRootKey(HKEY value) {
    CloseKey();
    FRootKey = value;
}

bool TRegistry::Open(const String& Key, REGSAM access, bool canCreate) {
    const bool absolute = !Key.empty() && Key.front() == L'\\';
    const String path = absolute ? Key.substr(1) : Key;
    HKEY base = absolute || !FCurrentKey ? FRootKey : FCurrentKey;
    HKEY opened = nullptr;
    const LSTATUS status =
        canCreate ? RegCreateKeyExW(base, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                    nullptr, &opened, nullptr)
        : KeyOpener() ? KeyOpener()(base, path.c_str(), access, &opened)
                      : RegOpenKeyExW(base, path.c_str(), 0, access, &opened);
    if (status != ERROR_SUCCESS)
        return false;
    CloseKey();
    FCurrentKey = opened;
    return true;
}

bool TRegistry::OpenKey(const String& Key, bool CanCreate) {
    return Open(Key, FAccess, CanCreate);
}

bool TRegistry::OpenKeyReadOnly(const String& Key) {
    return Open(Key, KEY_READ, false);
}

void TRegistry::CloseKey() {
    if (FCurrentKey)
        RegCloseKey(FCurrentKey);
    FCurrentKey = nullptr;
}

bool TRegistry::ValueExists(const String& Name) const {
    return FCurrentKey && RegQueryValueExW(FCurrentKey, Name.c_str(), nullptr, nullptr, nullptr,
                                           nullptr) == ERROR_SUCCESS;
}

String TRegistry::ReadString(const String& Name) const {
    DWORD type = 0, size = 0;
    if (!FCurrentKey || RegQueryValueExW(FCurrentKey, Name.c_str(), nullptr, &type, nullptr,
                                         &size) != ERROR_SUCCESS)
        return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw Exception(L"Invalid data type for '" + Name + L"'");
    // The value may grow between the two calls; ask again until it fits.
    String text;
    LSTATUS status;
    do {
        text.resize(size / sizeof(wchar_t) + 1);
        size = static_cast<DWORD>(text.size()) * DWORD{sizeof(wchar_t)};
        status = RegQueryValueExW(FCurrentKey, Name.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(text.data()), &size);
    } while (status == ERROR_MORE_DATA);
    if (status != ERROR_SUCCESS)
        return {};
    text.resize(size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') // stored with or without its terminator
        text.pop_back();
    return text;
}

void TRegistry::WriteString(const String& Name, const String& Value) {
    const auto* data = reinterpret_cast<const BYTE*>(Value.c_str());
    const DWORD size = (static_cast<DWORD>(Value.size()) + 1) * DWORD{sizeof(wchar_t)};
    const LSTATUS status = !FCurrentKey ? ERROR_INVALID_HANDLE
                           : ValueWriter()
                               ? ValueWriter()(FCurrentKey, Name.c_str(), REG_SZ, data, size)
                               : RegSetValueExW(FCurrentKey, Name.c_str(), 0, REG_SZ, data, size);
    if (status != ERROR_SUCCESS)
        throw Exception(L"Failed to set data for '" + Name + L"'");
}

LSTATUS TRegistry::DeleteValue(const String& Name) {
    if (!FCurrentKey)
        return ERROR_INVALID_HANDLE;
    return ValueDeleter() ? ValueDeleter()(FCurrentKey, Name.c_str())
                          : RegDeleteValueW(FCurrentKey, Name.c_str());
}
