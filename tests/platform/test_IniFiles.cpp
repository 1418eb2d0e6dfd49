#include "TestSupport.h"

#include "IniFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

struct IniFixture : testing::Test {
    fs::path folder = NewTempFolder(L"TavrinIni");
    fs::path file = folder / L"Settings.ini";
    ~IniFixture() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

} // namespace

using IniFile = IniFixture;

TEST_F(IniFile, ReadsStoredTextsByTheReadingRules) {
    WriteBytes(file, "[S]\r\n"
                     "hex=0x1E\r\nHEX=0X1e\r\ndollar=$1E\r\nword=abc\r\nempty=\r\nblank=  42\r\n"
                     "neg=-7\r\nplus=+8\r\nshort=0x\r\nbadhex=0xZZ\r\nbig=99999999999\r\n"
                     "two=2\r\nzero=0\r\n");
    const TIniFile ini(file.wstring());
    struct Case {
        const wchar_t* key;
        std::int32_t integer; // with the default 60
        bool boolean;         // with the default true
    } cases[] = {{L"hex", 30, true},    {L"HEX", 30, true},   {L"dollar", 30, true},
                 {L"word", 60, true},   {L"empty", 60, true}, {L"blank", 42, true},
                 {L"neg", -7, true},    {L"plus", 8, true},   {L"short", 60, true},
                 {L"badhex", 60, true}, {L"big", 60, true},   {L"two", 2, true},
                 {L"zero", 0, false},   {L"absent", 60, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(ini.ReadInteger(L"S", c.key, 60), c.integer) << c.integer;
        EXPECT_EQ(ini.ReadBool(L"S", c.key, true), c.boolean) << c.integer;
    }
    EXPECT_FALSE(ini.ReadBool(L"S", L"absent", false));
    EXPECT_EQ(ini.ReadString(L"S", L"word", L"d"), L"abc");
    EXPECT_EQ(ini.ReadString(L"S", L"empty", L"d"), L"");
    EXPECT_EQ(ini.ReadString(L"S", L"absent", L"d"), L"d");
    EXPECT_EQ(ini.ReadString(L"Other", L"word", L"d"), L"d");
    EXPECT_FALSE(fs::exists(folder / L"None.ini"));
    EXPECT_EQ(TIniFile((folder / L"None.ini").wstring()).ReadInteger(L"S", L"hex", 5), 5);
    EXPECT_FALSE(fs::exists(folder / L"None.ini")); // reading creates nothing
}

// A damaged value in other scripts' digits falls back to the default, as any other text does.
TEST_F(IniFile, OnlyAsciiDigitsMakeANumber) {
    const std::wstring text = L"[S]\r\nfull=\uFF16\uFF10\r\nfullhex=0x\uFF11\uFF25\r\n"
                              L"dollar=$1\uFF25\r\narabic=\u0664\u0665\r\nmixed=4\u0665\r\n"
                              L"ascii=45\r\n";
    WriteBytes(file, "\xFF\xFE" +
                         std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
    const TIniFile ini(file.wstring());
    struct Case {
        const wchar_t* key;
        std::int32_t integer; // with the default 60
    } cases[] = {{L"full", 60},   {L"fullhex", 60}, {L"dollar", 60},
                 {L"arabic", 60}, {L"mixed", 60},   {L"ascii", 45}};
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadInteger(L"S", c.key, 60), c.integer) << c.integer;
}

TEST_F(IniFile, ALongTextIsCutTo2047Characters) {
    TIniFile ini(file.wstring());
    const String longText = String(2047, L'a') + L"bcd";
    ini.WriteString(L"S", L"k", longText);
    EXPECT_EQ(ini.ReadString(L"S", L"k", L""), longText.substr(0, 2047));
}

TEST_F(IniFile, ANewFileIsUtf16SoAnyScriptComesBack) {
    TIniFile ini(file.wstring());
    const String text = L"Pause caf\u00e9 \u4f11\u606f \U0001F600";
    ini.WriteString(L"S", L"msg", text);
    ini.WriteInteger(L"S", L"n", -5);
    ini.WriteBool(L"S", L"b", true);
    const std::string bytes = Bytes(file);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
    const std::wstring content(reinterpret_cast<const wchar_t*>(bytes.data() + 2),
                               (bytes.size() - 2) / 2);
    EXPECT_EQ(content, L"[S]\r\nmsg=" + text + L"\r\nn=-5\r\nb=1\r\n");
    EXPECT_EQ(ini.ReadString(L"S", L"msg", L""), text);
}

TEST_F(IniFile, AnExistingAnsiFileKeepsItsEncoding) {
    WriteBytes(file, "[S]\r\nold=1\r\n");
    TIniFile ini(file.wstring());
    ini.WriteString(L"S", L"new", L"x");
    EXPECT_EQ(Bytes(file), "[S]\r\nold=1\r\nnew=x\r\n");
}

TEST_F(IniFile, BlankAndQuoteEdgesAreQuotedAndComeBackExactly) {
    TIniFile ini(file.wstring());
    struct Case {
        const wchar_t* value;
        const wchar_t* stored;
    } cases[] = {{L"  two blanks before", L"\"  two blanks before\""},
                 {L"after ", L"\"after \""},
                 {L"\"quoted\"", L"\"\"quoted\"\""},
                 {L"\"open", L"\"\"open\""},
                 {L" ", L"\" \""},
                 {L"in \"the\" middle", L"in \"the\" middle"},
                 {L"plain", L"plain"},
                 {L"", L""}};
    for (const Case& c : cases) {
        ini.WriteString(L"S", L"k", c.value);
        const std::string bytes = Bytes(file);
        const std::wstring content(reinterpret_cast<const wchar_t*>(bytes.data() + 2),
                                   (bytes.size() - 2) / 2);
        EXPECT_EQ(content, String(L"[S]\r\nk=") + c.stored + L"\r\n");
        EXPECT_EQ(ini.ReadString(L"S", L"k", L"default"), c.value);
    }
}

TEST_F(IniFile, ARefusedWriteRaisesWithThePath) {
    const fs::path blocked = folder / L"Blocked.ini";
    fs::create_directory(blocked); // a folder where the file goes
    TIniFile ini(blocked.wstring());
    for (auto write : {+[](TIniFile& f) { f.WriteString(L"S", L"k", L"v"); },
                       +[](TIniFile& f) { f.WriteInteger(L"S", L"k", 1); },
                       +[](TIniFile& f) { f.WriteBool(L"S", L"k", true); }}) {
        try {
            write(ini);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), Texts::WriteRefused(blocked.wstring()));
        }
    }
}

// ---- saving the file whole ---------------------------------------------------------------------

namespace {

// Which file the name leads to: a file written in place keeps its index, a replaced one has the
// index of the copy that took its place.
std::optional<std::uint64_t> FileIndex(const fs::path& path) {
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL got = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!got)
        return std::nullopt;
    return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

std::string Utf16(const std::wstring& text) {
    return "\xFF\xFE" + std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// A file of another tool's making: a comment, a blank line, loose spacing, other sections and a
// key in the saved section that the save does not write.
const std::wstring OldText =
    L"; kept by hand\r\n[Other]\r\nkeep = me\r\n\r\n[S]\r\nunknown=stays\r\n"
    L"n=1\r\n[Last]\r\nx=y\r\n";

void WriteTheNewValues(TIniFile& ini) {
    ini.WriteInteger(L"S", L"n", 2);
    ini.WriteString(L"S", L"msg", L"caf\u00e9 \u4f11");
}

void SaveTheNewValues(TIniFile& ini) {
    ini.BeginUpdate();
    WriteTheNewValues(ini);
    ini.UpdateFile();
}

// What the system's profile functions make of the old bytes (nothing: no file) when the new
// values are written straight into the file. Wine rewrites every line in its own form, Windows
// only the lines it changes; a whole-file save must come out the same either way.
std::string WrittenInPlace(const fs::path& side, const std::optional<std::string>& old) {
    std::error_code ignored;
    fs::remove(side, ignored);
    if (old)
        WriteBytes(side, *old);
    TIniFile direct(side.wstring());
    WriteTheNewValues(direct);
    std::string bytes = Bytes(side);
    fs::remove(side, ignored);
    return bytes;
}

struct SaveFixture : IniFixture {
    fs::path side = folder / L"InPlace.ini";
    // The copies beside the file, by name.
    std::vector<fs::path> Copies() const {
        const std::vector<String> found = TIniFile::TempFiles(file.wstring());
        return {found.begin(), found.end()};
    }
    ~SaveFixture() override { TIniFile::SetSaveSteps({}); }
};

} // namespace

using IniFileSave = SaveFixture;

TEST_F(IniFileSave, TheWritesGoInTogetherAsANewFileInTheOldOnesPlace) {
    WriteBytes(file, Utf16(OldText));
    const auto before = FileIndex(file);
    TIniFile ini(file.wstring());
    EXPECT_EQ(ini.ReadInteger(L"S", L"n", 0), 1); // the system may keep what it read
    ini.BeginUpdate();
    ini.WriteInteger(L"S", L"n", 2);
    ini.WriteString(L"S", L"msg", L"caf\u00e9 \u4f11");
    EXPECT_EQ(Bytes(file), Utf16(OldText)); // kept until the save
    ini.UpdateFile();
    EXPECT_EQ(Bytes(file), WrittenInPlace(side, Utf16(OldText)));
    EXPECT_EQ(ini.ReadString(L"Other", L"keep", L""), L"me");
    EXPECT_EQ(ini.ReadString(L"S", L"unknown", L""), L"stays");
    EXPECT_EQ(ini.ReadString(L"Last", L"x", L""), L"y");
    // The steps' defaults are the system's: the name now leads to another file, the copy.
    EXPECT_NE(FileIndex(file), before);
    EXPECT_EQ(Copies(), std::vector<fs::path>{});
    EXPECT_EQ(ini.ReadInteger(L"S", L"n", 0), 2);
    EXPECT_EQ(ini.ReadString(L"S", L"msg", L""), L"caf\u00e9 \u4f11");
}

TEST_F(IniFileSave, TheFileComesOutByteForByteAsWritingInPlaceMakesIt) {
    struct Case {
        const char* what;
        std::optional<std::string> old; // nothing: no file yet
    } cases[] = {{"UTF-16 with other sections and keys", Utf16(OldText)},
                 {"ANSI with other sections and keys", "; by hand\r\n[Other]\r\nkeep = me\r\n"
                                                       "[S]\r\nunknown=stays\r\n  n = 1\r\n"},
                 {"ANSI without a last line end", "[S]\r\nn=1"},
                 {"empty", ""},
                 {"no file", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string expected = WrittenInPlace(side, c.old);
        std::error_code ignored;
        fs::remove(file, ignored);
        if (c.old)
            WriteBytes(file, *c.old);
        TIniFile whole(file.wstring());
        SaveTheNewValues(whole);
        EXPECT_EQ(Bytes(file), expected);
        EXPECT_EQ(Copies(), std::vector<fs::path>{});
    }
}

TEST_F(IniFileSave, AStepThatFailsLeavesTheOldFileWholeAndNoCopy) {
    enum Step { OpenCurrent, CreateTemp, WriteCopy, WriteValue1, WriteValue2, Flush, Replace };
    struct Case {
        const char* what;
        Step failing;
        DWORD error;
        bool inPlace; // the writes then go straight to the file
    } cases[] = {
        {"the file is in use", OpenCurrent, ERROR_SHARING_VIOLATION, false},
        {"the folder takes no new file", CreateTemp, ERROR_ACCESS_DENIED, true},
        {"the disk is full for the copy", WriteCopy, ERROR_DISK_FULL, false},
        {"the first value is refused", WriteValue1, ERROR_DISK_FULL, false},
        {"the second value is refused", WriteValue2, ERROR_DISK_FULL, false},
        {"the flush fails", Flush, ERROR_IO_DEVICE, false},
        {"the replace fails", Replace, ERROR_WRITE_FAULT, false},
    };
    for (const bool existed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (existed ? ", file there" : ", no file"));
            std::error_code ignored;
            fs::remove(file, ignored);
            const std::string old = existed ? Utf16(OldText) : "";
            const std::string written =
                WrittenInPlace(side, existed ? std::optional(old) : std::nullopt);
            if (existed)
                WriteBytes(file, old);
            const auto before = FileIndex(file);
            // Until the replace, the name leads to the old file as it was: a crash at any step
            // before it leaves that.
            const auto untouched = [&] {
                EXPECT_EQ(fs::exists(file), existed);
                if (existed) {
                    EXPECT_EQ(Bytes(file), old);
                }
            };
            int values = 0;
            const auto fails = [&](Step step) {
                untouched();
                if (step != c.failing)
                    return false;
                SetLastError(c.error);
                return true;
            };
            const TIniFile::TSaveSteps system = TIniFile::SystemSaveSteps();
            TIniFile::SetSaveSteps({
                [&](const wchar_t* path, DWORD access) {
                    return fails(OpenCurrent) ? INVALID_HANDLE_VALUE
                                              : system.OpenCurrent(path, access);
                },
                [&](const wchar_t* path) {
                    return fails(CreateTemp) ? INVALID_HANDLE_VALUE : system.CreateTemp(path);
                },
                [&](HANDLE h, const void* data, DWORD size) {
                    return fails(WriteCopy) ? FALSE : system.WriteCopy(h, data, size);
                },
                [&](const wchar_t* s, const wchar_t* k, const wchar_t* v, const wchar_t* path) {
                    if (fs::path(path) != file && fails(++values == 1 ? WriteValue1 : WriteValue2))
                        return FALSE;
                    return system.WriteValue(s, k, v, path);
                },
                [&](HANDLE h) { return fails(Flush) ? FALSE : system.Flush(h); },
                [&](const wchar_t* from, const wchar_t* to) {
                    return fails(Replace) ? FALSE : system.Replace(from, to);
                },
            });
            TIniFile ini(file.wstring());
            if (c.inPlace) {
                EXPECT_NO_THROW(SaveTheNewValues(ini));
                EXPECT_EQ(Bytes(file), written);
                if (existed) {
                    EXPECT_EQ(FileIndex(file), before); // the same file, written in place
                }
            } else {
                try {
                    SaveTheNewValues(ini);
                    ADD_FAILURE() << "no error";
                } catch (const Exception& e) {
                    EXPECT_EQ(e.Message(), Texts::WriteRefused(file.wstring()));
                }
                TIniFile::SetSaveSteps({});
                untouched();
            }
            TIniFile::SetSaveSteps({});
            EXPECT_EQ(Copies(), std::vector<fs::path>{});
        }
    }
}

TEST_F(IniFileSave, WhereNoCopyCanBeMadeOrPutInPlaceTheFileIsWrittenInPlace) {
    struct Case {
        const char* what;
        std::function<void()> refuse;
    } cases[] = {
        // Something else already holds every name a copy may take: the system itself refuses
        // the copy.
        {"a folder in each copy's place",
         [&] {
             for (int i = 0; i < TIniFile::TempNameTries; ++i)
                 fs::create_directory(
                     TIniFile::TempFileName(file.wstring(), GetCurrentProcessId(), i));
         }},
        // Windows refuses a new file in a folder whose rights do not let the user create files
        // (Wine, running as the owner of every file, never does).
        {"a folder that refuses new files",
         [&] {
             TIniFile::SetSaveSteps({.CreateTemp = [](const wchar_t*) {
                 SetLastError(ERROR_ACCESS_DENIED);
                 return INVALID_HANDLE_VALUE;
             }});
         }},
        // Renaming over a file needs the right to delete it (DELETE on the file, or
        // FILE_DELETE_CHILD on its folder); a user may have the right to write it without.
        {"a file that may be written but not deleted",
         [&] {
             TIniFile::SetSaveSteps({.OpenCurrent = [](const wchar_t* path, DWORD access) {
                 if (access & DELETE) {
                     SetLastError(ERROR_ACCESS_DENIED);
                     return INVALID_HANDLE_VALUE;
                 }
                 return TIniFile::SystemSaveSteps().OpenCurrent(path, access);
             }});
         }},
    };
    const std::string written = WrittenInPlace(side, Utf16(OldText));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(file, Utf16(OldText));
        const auto before = FileIndex(file);
        c.refuse();
        TIniFile ini(file.wstring());
        SaveTheNewValues(ini);
        TIniFile::SetSaveSteps({});
        EXPECT_EQ(Bytes(file), written);
        EXPECT_EQ(FileIndex(file), before);
        std::error_code ignored;
        EXPECT_EQ(Copies(), std::vector<fs::path>{});
        for (int i = 0; i < TIniFile::TempNameTries; ++i)
            fs::remove_all(TIniFile::TempFileName(file.wstring(), GetCurrentProcessId(), i),
                           ignored);
    }
}

namespace {

// The profile functions' cache as WritePrivateProfileString's remarks describe it, which Wine
// does not keep (it writes the file at every call): the system keeps the file written last
// cached; a write to another file, or the call with all four names null, puts the cached writes
// into their file, and that call answers 0. Until then the file itself is as it was.
class ProfileCacheStandIn {
public:
    // refuseCopy: the folder takes no copy, so the writes go into the file in place.
    explicit ProfileCacheStandIn(bool refuseCopy = false) {
        TIniFile::SetSaveSteps({
            .CreateTemp = refuseCopy ? std::function<HANDLE(const wchar_t*)>([](const wchar_t*) {
                SetLastError(ERROR_ACCESS_DENIED);
                return INVALID_HANDLE_VALUE;
            })
                                     : nullptr,
            .WriteValue = [this](const wchar_t* s, const wchar_t* k, const wchar_t* v,
                                 const wchar_t* path) { return Write(s, k, v, path); },
            .FlushValues = [this] { return Flush(); },
        });
    }
    ~ProfileCacheStandIn() { TIniFile::SetSaveSteps({}); }
    ProfileCacheStandIn(const ProfileCacheStandIn&) = delete;
    ProfileCacheStandIn& operator=(const ProfileCacheStandIn&) = delete;
    size_t Cached() const { return FWrites.size(); }

private:
    struct TWrite {
        std::wstring section, key, value;
    };
    BOOL Write(const wchar_t* section, const wchar_t* key, const wchar_t* value,
               const wchar_t* path) {
        if (!section && !key && !value && !path)
            return Flush();
        if (FPath != path)
            Flush();
        FPath = path;
        FWrites.push_back({section, key ? key : L"", value ? value : L""});
        return TRUE;
    }
    BOOL Flush() {
        for (const TWrite& w : FWrites)
            TIniFile::SystemSaveSteps().WriteValue(w.section.c_str(), w.key.c_str(),
                                                   w.value.c_str(), FPath.c_str());
        FWrites.clear();
        return FALSE;
    }
    std::wstring FPath;
    std::vector<TWrite> FWrites;
};

} // namespace

// Under a cache that holds the writes until it is flushed, every save still comes out whole, the
// copy's way and the in-place way alike, and nothing is left in the cache to reach the file later.
TEST_F(IniFileSave, EverySaveIsWholeWhereTheSystemCachesTheWrites) {
    const struct Case {
        const char* what;
        bool copyRefused; // the writes go into the file in place
        bool existed;
    } cases[] = {
        {"a copy in the file's place", false, true},
        {"a copy where there was no file", false, false},
        {"in place", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove(file, ignored);
        const std::string expected =
            WrittenInPlace(side, c.existed ? std::optional(Utf16(OldText)) : std::nullopt);
        if (c.existed)
            WriteBytes(file, Utf16(OldText));
        {
            const ProfileCacheStandIn cache(c.copyRefused);
            TIniFile ini(file.wstring());
            SaveTheNewValues(ini);
            EXPECT_EQ(cache.Cached(), 0u);
            EXPECT_EQ(Bytes(file), expected);
        }
    }
}

TEST_F(IniFileSave, ARefusedSaveRaisesWithThePathAndLeavesTheFileAsItWas) {
    struct Case {
        const char* what;
        fs::path target;
        bool fileBefore;
        std::function<void()> refuse, undo;
    } cases[] = {
        // Windows refuses write access to a read-only file, or to one the user has no right to
        // write (CreateFileW's documentation); Wine, run here as the owner of every file, opens
        // both. Modelled here.
        {"a file that may not be written", file, true,
         [] {
             TIniFile::SetSaveSteps({.OpenCurrent = [](const wchar_t* path, DWORD access) {
                 if (access & GENERIC_WRITE) {
                     SetLastError(ERROR_ACCESS_DENIED);
                     return INVALID_HANDLE_VALUE;
                 }
                 return TIniFile::SystemSaveSteps().OpenCurrent(path, access);
             }});
         },
         [] { TIniFile::SetSaveSteps({}); }},
        {"a folder in the file's place", file, false, [&] { fs::create_directory(file); },
         [&] { fs::remove(file); }},
        {"no folder", folder / L"None" / L"S.ini", false, [] {}, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fileBefore)
            WriteBytes(file, Utf16(OldText));
        c.refuse();
        TIniFile ini(c.target.wstring());
        try {
            SaveTheNewValues(ini);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), Texts::WriteRefused(c.target.wstring()));
        }
        c.undo();
        if (c.fileBefore) {
            EXPECT_EQ(Bytes(file), Utf16(OldText));
        }
        EXPECT_EQ(TIniFile::TempFiles(c.target.wstring()), std::vector<String>{});
        std::error_code ignored;
        fs::remove(file, ignored);
    }
}

TEST_F(IniFileSave, WritesKeptAtDestructionAreDropped) {
    WriteBytes(file, Utf16(OldText));
    {
        TIniFile ini(file.wstring());
        ini.BeginUpdate();
        ini.WriteInteger(L"S", L"n", 2);
    }
    EXPECT_EQ(Bytes(file), Utf16(OldText));
    EXPECT_EQ(Copies(), std::vector<fs::path>{});
}

// A file's last write, moved by the given number of minutes from now.
void AgeBy(const fs::path& path, int minutes) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    t.QuadPart -= static_cast<ULONGLONG>(minutes) * 60 * 10'000'000;
    const FILETIME then{t.LowPart, t.HighPart};
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &then));
    CloseHandle(h);
}

// Each save makes a copy of its own, created new: a copy that another user's Tavrin is writing
// beside the same file (fast user switching, a terminal server), even one at this process's own
// first name, is neither truncated nor removed. A crash between the copy and the replace leaves
// a copy that nobody writes any more; a later save removes it.
TEST_F(IniFileSave, EachSaveHasItsOwnCopyAndCopiesLeftByACrashGo) {
    const String name = file.wstring();
    struct Left {
        const char* what;
        fs::path path;
        int minutesOld;
        bool stays;
    } left[] = {
        {"another save's, just made", TIniFile::TempFileName(name, 4242, 0), 0, true},
        {"at this process's first name", TIniFile::TempFileName(name, GetCurrentProcessId(), 0), 0,
         true},
        {"a crash's, of another process", TIniFile::TempFileName(name, 4243, 3), 90, false},
        {"a crash's, of this process", TIniFile::TempFileName(name, GetCurrentProcessId(), 1), 90,
         false},
        {"a crash's, of an earlier version", name + L".tmp", 2, false},
    };
    const std::string leftBytes =
        Utf16(L"[S]\r\nn=9\r\nleft=over\r\n" + std::wstring(400, L';') + L"\r\n");
    for (const Left& l : left) {
        WriteBytes(l.path, leftBytes);
        AgeBy(l.path, l.minutesOld);
    }
    WriteBytes(folder / L"Settings.ini.keep", "not a copy");
    WriteBytes(file, Utf16(OldText));
    const std::string expected = WrittenInPlace(side, Utf16(OldText));
    const auto before = FileIndex(file);
    std::vector<fs::path> seen; // the names the save wrote its copy under
    TIniFile::SetSaveSteps({.CreateTemp = [&](const wchar_t* path) {
        seen.push_back(path);
        return TIniFile::SystemSaveSteps().CreateTemp(path);
    }});
    TIniFile ini(name);
    SaveTheNewValues(ini);
    TIniFile::SetSaveSteps({});
    EXPECT_EQ(Bytes(file), expected);
    EXPECT_NE(FileIndex(file), before);
    std::vector<fs::path> staying;
    for (const Left& l : left) {
        SCOPED_TRACE(l.what);
        EXPECT_EQ(fs::exists(l.path), l.stays);
        if (l.stays) {
            EXPECT_EQ(Bytes(l.path), leftBytes);
            staying.push_back(l.path);
        }
    }
    std::vector<fs::path> copies = Copies();
    std::sort(copies.begin(), copies.end());
    std::sort(staying.begin(), staying.end());
    EXPECT_EQ(copies, staying); // and not the save's own
    EXPECT_TRUE(fs::exists(folder / L"Settings.ini.keep"));
    // The first free name of this process's; the one taken was not opened over.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), fs::path(TIniFile::TempFileName(name, GetCurrentProcessId(), 1)));
}

// ---- another program holds the file -----------------------------------------------------------

// A scanner, the indexer or a sync client that has the file open: Wine's server enforces the
// share modes of a real handle as Windows does. One that lets others read and write, but not
// delete, allows no copy in the file's place, and the writes go in place; one that lets others
// only read allows no write at all.
TEST_F(IniFileSave, AFileAnotherProgramHoldsIsWrittenInPlaceOrRefusedByItsShareMode) {
    struct Case {
        const char* what;
        DWORD share;
        bool written;
    } cases[] = {
        {"shared for reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"shared for reading only", FILE_SHARE_READ, false},
    };
    const std::string written = WrittenInPlace(side, Utf16(OldText));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(file, Utf16(OldText));
        const auto before = FileIndex(file);
        HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        TIniFile ini(file.wstring());
        if (c.written) {
            EXPECT_NO_THROW(SaveTheNewValues(ini));
        } else {
            try {
                SaveTheNewValues(ini);
                ADD_FAILURE() << "no error";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), Texts::WriteRefused(file.wstring()));
            }
        }
        CloseHandle(held);
        EXPECT_EQ(Bytes(file), c.written ? written : Utf16(OldText));
        EXPECT_EQ(FileIndex(file), before);
        EXPECT_EQ(Copies(), std::vector<fs::path>{});
    }
}

// A holder that lets go within the retries leaves the save whole; one that keeps the file past
// them leaves the writes in place, without an error.
TEST_F(IniFileSave, AStepRefusedWhileAnotherProgramHoldsTheFileIsTriedAgain) {
    enum Step { OpenCurrent, Replace };
    struct Case {
        const char* what;
        Step step;
        DWORD error;
    } cases[] = {
        {"the open, a sharing violation", OpenCurrent, ERROR_SHARING_VIOLATION},
        {"the replace, a sharing violation", Replace, ERROR_SHARING_VIOLATION},
        {"the replace, access denied", Replace, ERROR_ACCESS_DENIED},
    };
    const std::string written = WrittenInPlace(side, Utf16(OldText));
    for (const Case& c : cases) {
        for (const int refusals : {1, TIniFile::HeldTries - 1, TIniFile::HeldTries}) {
            SCOPED_TRACE(std::string(c.what) + ", refused " + std::to_string(refusals));
            WriteBytes(file, Utf16(OldText));
            const auto before = FileIndex(file);
            int tries = 0;
            const auto refused = [&] {
                if (++tries > refusals)
                    return false;
                SetLastError(c.error);
                return true;
            };
            const TIniFile::TSaveSteps system = TIniFile::SystemSaveSteps();
            TIniFile::TSaveSteps steps;
            if (c.step == OpenCurrent)
                steps.OpenCurrent = [&](const wchar_t* path, DWORD access) {
                    return (access & DELETE) && refused() ? INVALID_HANDLE_VALUE
                                                          : system.OpenCurrent(path, access);
                };
            else
                steps.Replace = [&](const wchar_t* from, const wchar_t* to) {
                    return refused() ? FALSE : system.Replace(from, to);
                };
            TIniFile::SetSaveSteps(steps);
            TIniFile ini(file.wstring());
            EXPECT_NO_THROW(SaveTheNewValues(ini));
            TIniFile::SetSaveSteps({});
            EXPECT_EQ(Bytes(file), written);
            if (refusals < TIniFile::HeldTries) {
                EXPECT_NE(FileIndex(file), before); // saved whole after all
                EXPECT_EQ(tries, refusals + 1);
            } else {
                EXPECT_EQ(FileIndex(file), before); // written in place
                EXPECT_EQ(tries, TIniFile::HeldTries);
            }
            EXPECT_EQ(Copies(), std::vector<fs::path>{});
        }
    }
}

// ---- what belongs to the file ------------------------------------------------------------------

TEST_F(IniFileSave, AHiddenFileStaysHidden) {
    WriteBytes(file, Utf16(OldText));
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
    if (!(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN))
        GTEST_SKIP() << "this file system keeps no hidden attribute";
    const auto before = FileIndex(file);
    TIniFile ini(file.wstring());
    SaveTheNewValues(ini);
    EXPECT_NE(FileIndex(file), before); // a new file, saved whole
    EXPECT_TRUE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(ini.ReadInteger(L"S", L"n", 0), 2);
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A new file in the place of one name leaves the other names on the old one.
TEST_F(IniFileSave, ASaveThroughOneOfTwoHardLinksIsReadThroughTheOther) {
    WriteBytes(file, Utf16(OldText));
    const fs::path other = folder / L"Other.ini";
    ASSERT_TRUE(CreateHardLinkW(other.c_str(), file.c_str(), nullptr));
    TIniFile ini(file.wstring());
    SaveTheNewValues(ini);
    EXPECT_EQ(Bytes(other), WrittenInPlace(side, Utf16(OldText)));
    EXPECT_EQ(TIniFile(other.wstring()).ReadString(L"S", L"msg", L""), L"caf\u00e9 \u4f11");
    EXPECT_EQ(FileIndex(file), FileIndex(other));
    EXPECT_EQ(Copies(), std::vector<fs::path>{});
}

// The save goes to the file the link names, whole, and the link stays a link.
TEST_F(IniFileSave, ASymbolicLinkStaysALinkToTheSavedFile) {
    const fs::path real = folder / L"Real.ini";
    WriteBytes(real, Utf16(OldText));
    if (!CreateSymbolicLinkW(file.c_str(), real.c_str(), 0) ||
        !(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) ||
        Bytes(file) != Utf16(OldText))
        GTEST_SKIP() << "this system makes no symbolic link here";
    const auto before = FileIndex(real);
    TIniFile ini(file.wstring());
    SaveTheNewValues(ini);
    EXPECT_TRUE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(Bytes(real), WrittenInPlace(side, Utf16(OldText)));
    EXPECT_NE(FileIndex(real), before); // saved whole, beside the file itself
    EXPECT_EQ(TIniFile(real.wstring()).ReadString(L"S", L"msg", L""), L"caf\u00e9 \u4f11");
    EXPECT_EQ(TIniFile::TempFiles(real.wstring()), std::vector<String>{});
}
