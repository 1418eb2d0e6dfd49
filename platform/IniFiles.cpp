#include "IniFiles.h"

#include "Handles.h"
#include "SysUtils.h"

#include <string>

namespace {

// The reader trims blanks around a value and strips one pair of enclosing quotes, so such a
// value only comes back exactly when it is written inside quotes.
bool NeedsQuotes(const String& value) {
    auto edge = [](wchar_t c) { return c == L' ' || c == L'"'; };
    return !value.empty() && (edge(value.front()) || edge(value.back()));
}

TIniFile::TSaveSteps& SaveSteps() {
    static TIniFile::TSaveSteps steps;
    return steps;
}

template <class F> const F& StepOr(const F& chosen, const F& system) {
    return chosen ? chosen : system;
}

// The whole file, read through a handle the caller opened; one too large to write back in a
// single call is refused.
bool ReadAll(HANDLE file, std::string& bytes) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart > 64LL * 1024 * 1024)
        return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD read = 0;
        if (!ReadFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &read,
                      nullptr) ||
            read == 0)
            return false;
        done += read;
    }
    return true;
}

// Removes the copy unless the save put it in the file's place.
class TTempFile {
public:
    explicit TTempFile(String path) : FPath(std::move(path)) {}
    ~TTempFile() {
        if (!FPath.empty())
            DeleteFileW(FPath.c_str());
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    const wchar_t* c_str() const noexcept { return FPath.c_str(); }
    void Keep() noexcept { FPath.clear(); }

private:
    String FPath;
};

} // namespace

String TIniFile::ReadString(const String& Section, const String& Ident,
                            const String& Default) const {
    String buffer(MaxValueLength + 1, L'\0');
    const DWORD length =
        GetPrivateProfileStringW(Section.c_str(), Ident.c_str(), Default.c_str(), buffer.data(),
                                 static_cast<DWORD>(buffer.size()), FFileName.c_str());
    buffer.resize(length);
    return buffer;
}

std::int32_t TIniFile::ReadInteger(const String& Section, const String& Ident,
                                   std::int32_t Default) const {
    const String text = ReadString(Section, Ident, L"");
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X'))
        return StrToIntDef(L"$" + text.substr(2), Default);
    return StrToIntDef(text, Default);
}

bool TIniFile::ReadBool(const String& Section, const String& Ident, bool Default) const {
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TIniFile::CreateUnicodeFile() const {
    // A file the profile functions create themselves is in the ANSI code page, which loses
    // every character outside it; one that starts with the UTF-16 mark stays UTF-16.
    HANDLE created = CreateFileW(FFileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE)
        return; // a refusal shows in the write that follows
    UniqueKernelHandle file(created);
    const BYTE mark[] = {0xFF, 0xFE};
    DWORD written = 0;
    WriteFile(file.get(), mark, sizeof(mark), &written, nullptr);
}

void TIniFile::Refused() const {
    throw Exception(L"Unable to write to " + FFileName);
}

void TIniFile::WriteStored(const String& Section, const String& Ident, const String& Stored) {
    if (GetFileAttributesW(FFileName.c_str()) == INVALID_FILE_ATTRIBUTES)
        CreateUnicodeFile();
    const TSaveSteps& chosen = SaveSteps();
    if (!StepOr(chosen.WriteValue, SystemSaveSteps().WriteValue)(Section.c_str(), Ident.c_str(),
                                                                 Stored.c_str(), FFileName.c_str()))
        Refused();
}

void TIniFile::WriteString(const String& Section, const String& Ident, const String& Value) {
    String stored = NeedsQuotes(Value) ? L'"' + Value + L'"' : Value;
    if (FKept)
        FKept->push_back({Section, Ident, std::move(stored)});
    else
        WriteStored(Section, Ident, stored);
}

void TIniFile::WriteInteger(const String& Section, const String& Ident, std::int32_t Value) {
    WriteString(Section, Ident, IntToStr(Value));
}

void TIniFile::WriteBool(const String& Section, const String& Ident, bool Value) {
    WriteString(Section, Ident, Value ? L"1" : L"0");
}

void TIniFile::BeginUpdate() {
    if (!FKept)
        FKept.emplace();
}

TIniFile::TSaveSteps TIniFile::SystemSaveSteps() {
    return {
        [](const wchar_t* path, DWORD access) {
            return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        },
        [](const wchar_t* path) {
            return CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        },
        [](HANDLE file, const void* data, DWORD size) {
            DWORD written = 0;
            return static_cast<BOOL>(WriteFile(file, data, size, &written, nullptr) &&
                                     written == size);
        },
        [](const wchar_t* section, const wchar_t* key, const wchar_t* value, const wchar_t* path) {
            return WritePrivateProfileStringW(section, key, value, path);
        },
        [](HANDLE file) { return FlushFileBuffers(file); },
        // One rename that replaces the file, so the name always leads to a whole file. Write-
        // through: the call returns once the move is on the disk. ReplaceFileW would keep the
        // old file's own rights and times, but documents failures that leave no file under the
        // name (ERROR_UNABLE_TO_MOVE_REPLACEMENT without a backup), and its write-through flag
        // is not supported.
        [](const wchar_t* from, const wchar_t* to) {
            return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        },
    };
}

void TIniFile::SetSaveSteps(TSaveSteps steps) {
    SaveSteps() = std::move(steps);
}

void TIniFile::UpdateFile() {
    if (!FKept)
        return;
    const std::vector<TKeptWrite> writes = std::move(*FKept);
    FKept.reset();
    const auto inPlace = [&] {
        for (const TKeptWrite& w : writes)
            WriteStored(w.Section, w.Ident, w.Stored);
    };

    // The current bytes, read through a handle that may also write and delete the file. A file
    // that may not be written is refused, as a write to it would be; one that may be written but
    // not replaced (no right to delete it) is written in place.
    const TSaveSteps& chosen = SaveSteps();
    const TSaveSteps system = SystemSaveSteps();
    const auto open = [&](DWORD access) {
        HANDLE h = StepOr(chosen.OpenCurrent, system.OpenCurrent)(FFileName.c_str(), access);
        return UniqueKernelHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
    };
    std::string bytes;
    if (UniqueKernelHandle current = open(GENERIC_READ | GENERIC_WRITE | DELETE)) {
        if (!ReadAll(current.get(), bytes))
            Refused();
    } else if (const DWORD error = GetLastError(); error == ERROR_ACCESS_DENIED) {
        if (!open(GENERIC_READ | GENERIC_WRITE))
            Refused();
        return inPlace();
    } else if (error == ERROR_FILE_NOT_FOUND) {
        bytes = "\xFF\xFE"; // a new file is UTF-16 from its first byte, as CreateUnicodeFile
    } else {
        Refused();
    }

    const String tempName = TempFileName(FFileName);
    HANDLE created = StepOr(chosen.CreateTemp, system.CreateTemp)(tempName.c_str());
    if (created == INVALID_HANDLE_VALUE)
        return inPlace(); // the folder takes no new file
    TTempFile temp(tempName);
    {
        UniqueKernelHandle copy(created);
        if (!StepOr(chosen.WriteCopy, system.WriteCopy)(copy.get(), bytes.data(),
                                                        static_cast<DWORD>(bytes.size())))
            Refused();
    }
    // The profile functions apply the writes to the copy, so its format and encoding, and every
    // section and key not written here, stay exactly as the system keeps them.
    for (const TKeptWrite& w : writes)
        if (!StepOr(chosen.WriteValue, system.WriteValue)(w.Section.c_str(), w.Ident.c_str(),
                                                          w.Stored.c_str(), temp.c_str()))
            Refused();
    // The system may keep the most recently used file cached; all three names null flushes it to
    // the disk, so the flush below covers every write.
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, temp.c_str());
    {
        HANDLE reopened = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (reopened == INVALID_HANDLE_VALUE)
            Refused();
        UniqueKernelHandle written(reopened);
        if (!StepOr(chosen.Flush, system.Flush)(written.get()))
            Refused();
    }
    if (!StepOr(chosen.Replace, system.Replace)(temp.c_str(), FFileName.c_str()))
        Refused();
    temp.Keep();
}
