// The INI-file accessor over the system's private-profile functions.
#pragma once

#include "Classes.h"

#include <cstdint>

// Each read and write is one private-profile call straight to the file; nothing is cached here.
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

private:
    void CreateUnicodeFile() const;
    String FFileName;
};
