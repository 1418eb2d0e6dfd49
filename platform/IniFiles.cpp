#include "IniFiles.h"

#include "Handles.h"
#include "SysUtils.h"

#include <optional>
#include <string>

namespace {

// The reader trims blanks around a value and strips one pair of enclosing quotes, so such a
// value only comes back exactly when it is written inside quotes.
bool NeedsQuotes(const String& value) {
    auto edge = [](wchar_t c) { return c == L' ' || c == L'"'; };
    return !value.empty() && (edge(value.front()) || edge(value.back()));
}

// The chosen step, or the system's where none was chosen.
template <class F, class System, class... Args>
auto Step(const F& chosen, System system, Args... args) {
    return chosen ? chosen(args...) : system(args...);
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

// Antivirus scanners, the search indexer, backup and sync clients open a file just written,
// often without FILE_SHARE_DELETE: an open with the right to delete it then fails with a sharing
// violation, and a rename over it with that or with access denied, until they let go.
bool Held(DWORD error) noexcept {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}
bool HeldAgainstReplace(DWORD error) noexcept {
    return Held(error) || error == ERROR_ACCESS_DENIED;
}

// The step again, after a short wait, while it is refused because another program holds the
// file; the last refusal's error stays the thread's last error.
template <class F> auto WhileHeld(F step, bool (*held)(DWORD) noexcept) {
    for (int attempt = 1;; ++attempt) {
        auto result = step();
        if (result || attempt == TIniFile::HeldTries)
            return result;
        const DWORD error = GetLastError();
        if (!held(error))
            return result;
        Sleep(DWORD{100} * static_cast<DWORD>(attempt));
    }
}

// The file a symbolic link at the name leads to, by its own name, so that the copy is made
// beside it and takes its place there, and the link stays a link. Nothing for a plain name.
std::optional<String> LinkTarget(const String& fileName, HANDLE file) {
    const DWORD attributes = GetFileAttributesW(fileName.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return std::nullopt;
    constexpr DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    const DWORD size = GetFinalPathNameByHandleW(file, nullptr, 0, flags);
    if (size == 0)
        return std::nullopt;
    String path(size, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(file, path.data(), size, flags);
    if (length == 0 || length >= size)
        return std::nullopt;
    path.resize(length);
    // The call names it in the form "\\?\C:\..." or "\\?\UNC\server\...".
    if (path.starts_with(LR"(\\?\UNC\)"))
        return LR"(\\)" + path.substr(8);
    if (path.starts_with(LR"(\\?\)"))
        return path.substr(4);
    return path;
}

// The folder part of a file name, with its separator; empty for a bare name.
String FolderOf(const String& fileName) {
    const size_t slash = fileName.find_last_of(L"\\/");
    return slash == String::npos ? String() : fileName.substr(0, slash + 1);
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
    void Remove() noexcept {
        DeleteFileW(FPath.c_str());
        FPath.clear();
    }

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
    if (!Step(ChosenSaveSteps().WriteValue, SystemWriteValue, Section.c_str(), Ident.c_str(),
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

TIniFile::TSaveSteps& TIniFile::ChosenSaveSteps() {
    static TSaveSteps steps;
    return steps;
}

HANDLE TIniFile::SystemOpenCurrent(const wchar_t* path, DWORD access) {
    return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Created new: a name another save holds is never truncated.
HANDLE TIniFile::SystemCreateTemp(const wchar_t* path) {
    return CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

BOOL TIniFile::SystemWriteCopy(HANDLE file, const void* data, DWORD size) {
    DWORD written = 0;
    return static_cast<BOOL>(WriteFile(file, data, size, &written, nullptr) && written == size);
}

BOOL TIniFile::SystemWriteValue(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                const wchar_t* path) {
    return WritePrivateProfileStringW(section, key, value, path);
}

BOOL TIniFile::SystemFlush(HANDLE file) {
    return FlushFileBuffers(file);
}

// ReplaceFileW gives the copy what is the file's own: its security, its creation time,
// encryption, compression and other streams. Where it fails with the copy whole under its own
// name (ERROR_UNABLE_TO_MOVE_REPLACEMENT leaves no file under the name without a backup, ..._2
// the old one under another name), where there is no file yet, and where the volume does not do
// it, one rename that replaces the file finishes the move; it is write-through, which
// ReplaceFileW's own flag for it is documented not to be.
BOOL TIniFile::SystemReplace(const wchar_t* from, const wchar_t* to) {
    if (ReplaceFileW(to, from, nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                     nullptr))
        return TRUE;
    return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

BOOL TIniFile::SystemFlushValues() {
    return WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
}

String TIniFile::TempFileName(const String& fileName, DWORD process, int attempt) {
    return fileName + L'.' + IntToStr(process) + L'-' + IntToStr(attempt) + L".tmp";
}

std::vector<String> TIniFile::TempFiles(const String& fileName) {
    std::vector<String> found;
    const String folder = FolderOf(fileName);
    const String prefix = fileName.substr(folder.size()) + L'.';
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((fileName + L".*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    do {
        // The pattern also meets short names; only "<name>.<anything>.tmp" and the
        // "<name>.tmp" of earlier versions are copies.
        const String name = data.cFileName;
        const auto same = [&](size_t at, const String& part) {
            return name.size() >= at + part.size() &&
                   CompareStringOrdinal(name.c_str() + at, static_cast<int>(part.size()),
                                        part.c_str(), static_cast<int>(part.size()),
                                        TRUE) == CSTR_EQUAL;
        };
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name.size() > prefix.size() &&
            same(0, prefix) && same(name.size() - 4, L".tmp") && name.size() >= prefix.size() + 3)
            found.push_back(folder + name);
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return found;
}

void TIniFile::UpdateFile() {
    if (!FKept)
        return;
    const std::vector<TKeptWrite> writes = std::move(*FKept);
    FKept.reset();
    const TSaveSteps& chosen = ChosenSaveSteps();
    // The system keeps the file it wrote last cached (WritePrivateProfileString's remarks): the
    // writes are in the file once it is flushed.
    const auto flushValues = [&] { Step(chosen.FlushValues, SystemFlushValues); };
    const auto inPlace = [&] {
        for (const TKeptWrite& w : writes)
            WriteStored(w.Section, w.Ident, w.Stored);
        flushValues();
    };

    // The current bytes, read through a handle that may also write and delete the file. A file
    // that may not be written is refused, as a write to it would be; one that may be written but
    // not replaced (no right to delete it, or another program holds it past the retries) is
    // written in place.
    const auto open = [&](DWORD access) {
        HANDLE h = Step(chosen.OpenCurrent, SystemOpenCurrent, FFileName.c_str(), access);
        return UniqueKernelHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
    };
    std::string bytes;
    String target = FFileName; // the file the name leads to
    DWORD attributes = 0;      // the file's own that a new file would not have
    if (UniqueKernelHandle current =
            WhileHeld([&] { return open(GENERIC_READ | GENERIC_WRITE | DELETE); }, Held)) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(current.get(), &info)) {
            // A new file in the place of one name would leave the file's other names on the old
            // one: a file of several names is written where it is.
            if (info.nNumberOfLinks > 1) {
                current.reset();
                return inPlace();
            }
            attributes = info.dwFileAttributes &
                         (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        }
        if (std::optional<String> linked = LinkTarget(FFileName, current.get()))
            target = std::move(*linked);
        if (!ReadAll(current.get(), bytes))
            Refused();
    } else if (const DWORD error = GetLastError(); error == ERROR_ACCESS_DENIED || Held(error)) {
        if (!open(GENERIC_READ | GENERIC_WRITE))
            Refused();
        return inPlace();
    } else if (error == ERROR_FILE_NOT_FOUND) {
        bytes = "\xFF\xFE"; // a new file is UTF-16 from its first byte, as CreateUnicodeFile
    } else {
        Refused();
    }

    // A copy a crash left behind goes; one another copy of the program is still writing stays.
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) {
        return (ULONGLONG{t.dwHighDateTime} << 32) | t.dwLowDateTime;
    };
    for (const String& left : TempFiles(target)) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExW(left.c_str(), GetFileExInfoStandard, &data) &&
            ticks(now) > ticks(data.ftLastWriteTime) &&
            ticks(now) - ticks(data.ftLastWriteTime) > StaleTempMilliseconds * 10'000)
            DeleteFileW(left.c_str());
    }

    String tempName;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < TempNameTries && created == INVALID_HANDLE_VALUE; ++attempt) {
        tempName = TempFileName(target, GetCurrentProcessId(), attempt);
        created = Step(chosen.CreateTemp, SystemCreateTemp, tempName.c_str());
    }
    if (created == INVALID_HANDLE_VALUE)
        return inPlace(); // the folder takes no new file
    TTempFile temp(tempName);
    {
        UniqueKernelHandle copy(created);
        if (!Step(chosen.WriteCopy, SystemWriteCopy, copy.get(),
                  static_cast<const void*>(bytes.data()), static_cast<DWORD>(bytes.size())))
            Refused();
    }
    // The profile functions apply the writes to the copy, so its format and encoding, and every
    // section and key not written here, stay exactly as the system keeps them.
    for (const TKeptWrite& w : writes)
        if (!Step(chosen.WriteValue, SystemWriteValue, w.Section.c_str(), w.Ident.c_str(),
                  w.Stored.c_str(), temp.c_str()))
            Refused();
    // The copy was written last: flushed, the flush below covers every write.
    flushValues();
    {
        UniqueKernelHandle written = WhileHeld(
            [&] {
                HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                return UniqueKernelHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
            },
            Held);
        if (!written)
            Refused();
        if (!Step(chosen.Flush, SystemFlush, written.get()))
            Refused();
    }
    // Set last: a hidden or system file may not be rewritten by a create that asks for neither.
    if (attributes != 0)
        SetFileAttributesW(temp.c_str(), attributes);
    if (!WhileHeld(
            [&] { return Step(chosen.Replace, SystemReplace, temp.c_str(), target.c_str()); },
            HeldAgainstReplace)) {
        if (!HeldAgainstReplace(GetLastError()))
            Refused();
        temp.Remove();
        return inPlace();
    }
    temp.Keep();
}
