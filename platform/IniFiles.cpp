#include "IniFiles.h"

#include "Handles.h"
#include "SysUtils.h"

#include <windows.h>

namespace {

// The reader trims blanks around a value and strips one pair of enclosing quotes, so such a
// value only comes back exactly when it is written inside quotes.
bool NeedsQuotes(const String& value) {
    auto edge = [](wchar_t c) { return c == L' ' || c == L'"'; };
    return !value.empty() && (edge(value.front()) || edge(value.back()));
}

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

void TIniFile::WriteString(const String& Section, const String& Ident, const String& Value) {
    if (GetFileAttributesW(FFileName.c_str()) == INVALID_FILE_ATTRIBUTES)
        CreateUnicodeFile();
    const String stored = NeedsQuotes(Value) ? L'"' + Value + L'"' : Value;
    if (!WritePrivateProfileStringW(Section.c_str(), Ident.c_str(), stored.c_str(),
                                    FFileName.c_str()))
        throw Exception(L"Unable to write to " + FFileName);
}

void TIniFile::WriteInteger(const String& Section, const String& Ident, std::int32_t Value) {
    WriteString(Section, Ident, IntToStr(Value));
}

void TIniFile::WriteBool(const String& Section, const String& Ident, bool Value) {
    WriteString(Section, Ident, Value ? L"1" : L"0");
}
