// The INI-file accessor over the system's private-profile functions.
#pragma once

#include "Classes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>
#include <windows.h>

// Each read and write is one private-profile call straight to the file; nothing is cached here,
// except the writes made between BeginUpdate and UpdateFile.
class TIniFile : public TObject {
public:
    explicit TIniFile(String fileName) : FFileName(std::move(fileName)) {}
    const String& FileName() const noexcept { return FFileName; }

    static constexpr size_t MaxValueLength = 2047; // a longer stored text is cut

    // The stored text, or Default when the key is absent.
    String ReadString(const String& Section, const String& Ident, const String& Default) const;
    // Decimal, "0x"/"0X" hexadecimal or the conversion's "$" hexadecimal; Default when the key
    // is absent, empty or not a number.
    std::int32_t ReadInteger(const String& Section, const String& Ident,
                             std::int32_t Default) const;
    // Any number other than 0 is true.
    bool ReadBool(const String& Section, const String& Ident, bool Default) const;

    // A refused write raises "Unable to write to <file>".
    void WriteString(const String& Section, const String& Ident, const String& Value);
    void WriteInteger(const String& Section, const String& Ident, std::int32_t Value);
    void WriteBool(const String& Section, const String& Ident, bool Value);

    // From BeginUpdate on, writes are kept until UpdateFile puts them all in the file at once:
    // a copy of the file beside it takes them, is flushed to the disk and then takes the file's
    // place, so a crash or a full disk leaves the old file or the whole new one, never a mix.
    // Where no file may be made beside it, or the file may be written but not replaced, the
    // writes go straight to the file one by one. A refused save raises as a refused write does;
    // the atomic way leaves the file as it was. Writes still kept at destruction are dropped.
    // Reads always see the file.
    void BeginUpdate();
    void UpdateFile();

    // The steps of a whole-file save, in order, each one system call (WriteValue and FlushValues
    // also make the writes in place). Tests make a step fail here, as a full disk or a folder that
    // refuses new files would; an empty function keeps the system call (SystemSaveSteps).
    struct TSaveSteps {
        // The file itself, opened to be read with the rights a replace needs (shared).
        std::function<HANDLE(const wchar_t* path, DWORD access)> OpenCurrent;
        std::function<HANDLE(const wchar_t* path)> CreateTemp;
        std::function<BOOL(HANDLE file, const void* data, DWORD size)> WriteCopy;
        std::function<BOOL(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                           const wchar_t* path)>
            WriteValue;
        std::function<BOOL(HANDLE file)> Flush;
        std::function<BOOL(const wchar_t* from, const wchar_t* to)> Replace;
        // The profile functions' cache of the file last written, put into that file (all four
        // names null); the system answers 0 when it flushed.
        std::function<BOOL()> FlushValues;
    };
    // Only tests call these two: defined here, they stay out of the program, which keeps every
    // function compiled into the library's own object (each one's unwind information holds it).
    static TSaveSteps SystemSaveSteps() {
        return {SystemOpenCurrent, SystemCreateTemp, SystemWriteCopy,  SystemWriteValue,
                SystemFlush,       SystemReplace,    SystemFlushValues};
    }
    static void SetSaveSteps(TSaveSteps steps) { ChosenSaveSteps() = std::move(steps); }
    // The names a save of this process tries, in order, for the copy it makes beside the file:
    // each save creates its own, so two copies of the program (two users of one folder) never
    // write the same one.
    static constexpr int TempNameTries = 16;
    static String TempFileName(const String& fileName, DWORD process, int attempt);
    // Every copy beside the file, a crash's and one that another save is making, by full path.
    static std::vector<String> TempFiles(const String& fileName);
    // A save takes much less; a copy this old was left by a save that never ended.
    static constexpr ULONGLONG StaleTempMilliseconds = 60ULL * 1000;
    // A step refused because another program holds the file is tried this often in all, after
    // waits that add up to a second.
    static constexpr int HeldTries = 5;

private:
    // The save calls these itself where no step was chosen, so that the program wraps none of
    // them in a std::function (type-erasure code and type information for each).
    static HANDLE SystemOpenCurrent(const wchar_t* path, DWORD access);
    static HANDLE SystemCreateTemp(const wchar_t* path);
    static BOOL SystemWriteCopy(HANDLE file, const void* data, DWORD size);
    static BOOL SystemWriteValue(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                 const wchar_t* path);
    static BOOL SystemFlush(HANDLE file);
    static BOOL SystemReplace(const wchar_t* from, const wchar_t* to);
    static BOOL SystemFlushValues();
    static TSaveSteps& ChosenSaveSteps();

    struct TKeptWrite {
        String Section, Ident, Stored;
    };
    void CreateUnicodeFile() const;
    void WriteStored(const String& Section, const String& Ident, const String& Stored);
    [[noreturn]] void Refused() const;
    String FFileName;
    std::optional<std::vector<TKeptWrite>> FKept;
};
