#include "TestSupport.h"

#include "IniFiles.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

struct IniFixture : testing::Test {
    fs::path folder =
        fs::temp_directory_path() / (L"TavrinIni-" + std::to_wstring(GetCurrentProcessId()));
    fs::path file = folder / L"Settings.ini";
    IniFixture() { fs::create_directories(folder); }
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
