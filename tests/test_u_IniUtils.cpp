/*
 * Checks how the options form's fields travel to and from an ini file, and how the run-at-startup
 * value is put into the registry and taken out. The settings tests start from raw bytes, a changed
 * form or no file, run one load or save, and compare the fields or the file's whole text. The
 * registry tests read the stored value back after each call. Refusals are staged by replacing
 * single steps of TIniFile and TRegistry through static setters, so a replacement lasts beyond its
 * test unless a destructor puts the real step back.
 */
#include "TestSupport.h"

#include "f_Options.h"
#include "u_IniUtils.h"
#include "IniFiles.h"
#include "Registry.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The six live settings as the fields hold them.
struct Settings {
    // These initial values must equal those of a newly built form: a test that loads from no file
    // compares the two, and the table of cases names only the fields that differ.
    int minutes = 60;
    bool run = false;
    int seconds = 60;
    bool onTheHour = true;
    bool useButton = true;
    String message = L"Take a break!!!";
    bool operator==(const Settings&) const = default;
};

// Fills Settings by position. Swapping two members of the same type there, such as minutes and
// seconds, would still compile and mix up the values here.
Settings Read(TfrmOptions& f) {
    return {f.spnBreakEveryMinutes->Value(),     f.chkRunAtStartup->Checked(),
            f.spnDisplayMessageSeconds->Value(), f.chkBreakOnTheHour->Checked(),
            f.chkUseButton->Checked(),           f.edtMessage->Text()};
}

// GoogleTest prints a failed comparison through this. The message is wide text, which a narrow
// stream does not take, so only its length appears; two different messages of equal length print
// alike.
std::ostream& operator<<(std::ostream& out, const Settings& s) {
    return out << s.minutes << "," << s.run << "," << s.seconds << "," << s.onTheHour << ","
               << s.useButton << ", message of " << s.message.size();
}

struct SettingsFixture : testing::Test {
    fs::path folder = NewTempFolder(L"TavrinSettings");
    // Built from folder, so it has to stay declared after it.
    fs::path file = folder / L"Tavrin.ini";
    ~SettingsFixture() override {
        // The overload with an error code does not throw on a failed removal; an exception leaving
        // a destructor would end the whole test run.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

// A text field that takes the file away (another handle, no sharing) when its text is read, so
// the write of its own key is refused after the keys before it went in.
class LockingEdit : public TEdit {
public:
    LockingEdit(TComponent* owner, const TControlArgs& args, fs::path file)
        : TEdit(owner, args), FFile(std::move(file)) {}
    ~LockingEdit() override { Unlock(); }
    void Unlock() {
        // Can be called twice: the handle is reset after closing, so the destructor does nothing
        // after an explicit call. A text read after unlocking takes the file again.
        if (FLock != INVALID_HANDLE_VALUE)
            CloseHandle(FLock);
        FLock = INVALID_HANDLE_VALUE;
    }

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        // Only the first read opens the file; a failed open leaves the handle invalid, so the next
        // read tries again. The message then goes on to the base class, and the caller still gets
        // the text.
        if (msg == WM_GETTEXT && FLock == INVALID_HANDLE_VALUE)
            FLock = CreateFileW(FFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
        return TEdit::WndProc(msg, wParam, lParam);
    }

private:
    fs::path FFile;
    HANDLE FLock = INVALID_HANDLE_VALUE;
};

// The defaults as a save writes them to a new file: its seven lines in creation order.
const wchar_t* const DefaultsFile = L"[Settings]\r\n"
                                    L"spnBreakEveryMinutes=60\r\n"
                                    L"chkRunAtStartup=0\r\n"
                                    L"spnDisplayMessageSeconds=60\r\n"
                                    L"chkBreakOnTheHour=1\r\n"
                                    L"chkUseButton=1\r\n"
                                    L"edtMessage=Take a break!!!\r\n";

} // namespace

using SettingsFile = SettingsFixture;

// Numbers out of range are clamped (0 becomes 1, 5000 becomes 720), while text that is no number
// leaves the default of 60. A check box takes any of the tested numbers but 0 as checked. The
// message of 3000 letters arrives as 2047, and keys named after the label, the button or the form
// change nothing.
TEST_F(SettingsFile, StoredTextsLoadByTheReadingRules) {
    const std::string longText(3000, 'm');
    struct Case {
        std::string lines; // below [Settings]
        Settings loaded;
    } cases[] = {
        {"", {}},
        {"spnBreakEveryMinutes=0x1E", {.minutes = 30}},
        {"spnBreakEveryMinutes=$1E", {.minutes = 30}},
        {"spnBreakEveryMinutes=abc", {}},
        {"spnBreakEveryMinutes=0", {.minutes = 1}},
        {"spnBreakEveryMinutes=5000", {.minutes = 720}},
        {"spnBreakEveryMinutes=", {}},
        {"SPNBREAKEVERYMINUTES=  45", {.minutes = 45}},
        {"spnDisplayMessageSeconds=-3", {.seconds = 1}},
        {"spnDisplayMessageSeconds=0x", {}},
        {"chkRunAtStartup=2", {.run = true}},
        {"chkRunAtStartup=abc", {}},
        {"chkUseButton=0", {.useButton = false}},
        {"chkUseButton=2", {}},
        {"chkBreakOnTheHour=", {}},
        {"chkBreakOnTheHour=0\r\nchkBreakOnTheHour=1", {.onTheHour = false}}, // the first wins
        {"edtMessage=", {.message = L""}},
        {"edtMessage=Back to work", {.message = L"Back to work"}},
        {"edtMessage=" + longText, {.message = String(2047, L'm')}},
        {"lblMessage=Changed\r\nbtnOK=Changed\r\nfrmOptions=Changed", {}},
    };
    for (const Case& c : cases) {
        // The same key stands in another section with 7, a value no case expects, so a loader that
        // ignored sections would be caught.
        WriteBytes(file, "[Other]\r\nspnBreakEveryMinutes=7\r\n[Settings]\r\n" + c.lines + "\r\n");
        TfrmOptions options(nullptr);
        LoadFormSettings(&options, L"Settings", file.wstring());
        // Cut to 60 characters to keep the 3000-letter case from flooding the report.
        EXPECT_EQ(Read(options), c.loaded) << c.lines.substr(0, 60);
        EXPECT_EQ(options.lblMessage->Caption(), L"Message:");
        EXPECT_EQ(options.btnOK->Caption(), L"&OK");
        // The check box's click event ran for a changed state.
        EXPECT_EQ(options.spnDisplayMessageSeconds->Enabled(), !c.loaded.useButton);
    }
}

TEST_F(SettingsFile, NoFileLoadsTheDefaultsAndCreatesNothing) {
    TfrmOptions options(nullptr);
    LoadFormSettings(&options, L"Settings", file.wstring());
    EXPECT_EQ(Read(options), Settings{});
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(SettingsFile, SavingTheDefaultsWritesTheSevenLinesInCreationOrder) {
    TfrmOptions options(nullptr);
    SaveFormSettings(&options, L"Settings", file.wstring());
    EXPECT_EQ(Content(file), DefaultsFile);
}

// Only chkUseButton has a line already, and it changes from 1 to 0 where it stands. The other six
// keys are appended behind it in creation order, and the unknown key extra is left alone.
TEST_F(SettingsFile, OtherKeysAndSectionsSurviveASave) {
    WriteBytes(file, "[Other]\r\nkeep=me\r\n[Settings]\r\nextra=stays\r\nchkUseButton=1\r\n");
    TfrmOptions options(nullptr);
    LoadFormSettings(&options, L"Settings", file.wstring());
    options.chkUseButton->SetChecked(false);
    options.spnBreakEveryMinutes->SetText(L"x"); // not a number: saved as the minimum
    SaveFormSettings(&options, L"Settings", file.wstring());
    // An existing file keeps its encoding; new keys go at the end of their section.
    EXPECT_EQ(Content(file), L"[Other]\r\nkeep=me\r\n[Settings]\r\nextra=stays\r\n"
                             L"chkUseButton=0\r\n"
                             L"spnBreakEveryMinutes=1\r\n"
                             L"chkRunAtStartup=0\r\n"
                             L"spnDisplayMessageSeconds=60\r\n"
                             L"chkBreakOnTheHour=1\r\n"
                             L"edtMessage=Take a break!!!\r\n");
}

TEST_F(SettingsFile, ARefusedSaveRaisesAndLeavesTheFileAsItWas) {
    // The file holds 7 and the form 42, so a first key that reached the file before the refusal
    // would show up in the byte comparison.
    const std::string old = "[Other]\r\nkeep=me\r\n[Settings]\r\nspnFirst=7\r\n";
    WriteBytes(file, old);
    TForm form(nullptr, {.ClientWidth = 100, .ClientHeight = 100});
    new TSpinEdit(&form, {.Name = L"spnFirst", .Width = 49, .Height = 22}, 1, 720, 42, 3);
    new TCheckBox(&form, {.Name = L"chkSecond"}, true);
    auto* locking = new LockingEdit(&form, {.Name = L"edtThird", .Caption = L"t"}, file);
    new TCheckBox(&form, {.Name = L"chkFourth"}, true);
    form.Handle(); // the edit locks the file when its window is asked for its text
    try {
        SaveFormSettings(&form, L"Settings", file.wstring());
        // Records the failure without leaving the test, so the unlocking below still happens.
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), Texts::WriteRefused(file.wstring()));
    }
    // Has to come before the file is read back: the lock shares nothing, so no other open would
    // succeed.
    locking->Unlock();
    EXPECT_EQ(Bytes(file), old);
    EXPECT_EQ(TIniFile::TempFiles(file.wstring()), std::vector<String>{});
}

// Where no new file may be made beside it, the file is written in place as it always was: a
// write refused part-way keeps the keys written before it.
TEST_F(SettingsFile, AFolderThatTakesNoNewFileIsWrittenInPlaceKeyByKey) {
    // Puts the real steps back however the test ends; otherwise later saves would meet the
    // refusals too.
    struct Restore {
        ~Restore() { TIniFile::SetSaveSteps({}); }
    } restore;
    // Acts like a folder that denies a new file: an invalid handle, with the reason left in the
    // last error.
    const auto refuseCopy = [](const wchar_t*) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    };
    TIniFile::SetSaveSteps({.CreateTemp = refuseCopy});
    TfrmOptions options(nullptr);
    SaveFormSettings(&options, L"Settings", file.wstring());
    EXPECT_EQ(Content(file), DefaultsFile);

    // Without this the lines of the first save would still be there and hide where the second one
    // stopped.
    fs::remove(file);
    TIniFile::SetSaveSteps(
        {.CreateTemp = refuseCopy,
         .WriteValue = [](const wchar_t* s, const wchar_t* k, const wchar_t* v, const wchar_t* p) {
             // The third key in creation order is refused. The two before it go through the real
             // writer, so the file ends with exactly those two, and no later key follows.
             if (String(k) == L"spnDisplayMessageSeconds")
                 return FALSE;
             return TIniFile::SystemSaveSteps().WriteValue(s, k, v, p);
         }});
    try {
        SaveFormSettings(&options, L"Settings", file.wstring());
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), Texts::WriteRefused(file.wstring()));
    }
    EXPECT_EQ(Content(file), L"[Settings]\r\nspnBreakEveryMinutes=60\r\nchkRunAtStartup=0\r\n");
}

// ---- run at startup ------------------------------------------------------------------------

struct RunValue : testing::Test {
    // The process id keeps test runs going on at the same time off each other's value.
    String name = L"TavrinTest-" + std::to_wstring(GetCurrentProcessId());
    ~RunValue() override {
        DeleteRunValue(name);
        TRegistry::SetKeyOpener(nullptr);
        TRegistry::SetValueWriter(nullptr);
        TRegistry::SetValueDeleter(nullptr);
    }
    std::optional<String> Stored() const { return StoredRunValue(name); }
};

// The quotes matter for a path with a space: unquoted, a command line could be split after
// "C:\Program". The second call must replace the old path, not keep it because a value exists.
TEST_F(RunValue, EnableWritesTheQuotedPathAndRewritesItWhenTheProgramMoved) {
    const String first = L"C:\\Program Files\\Tavrin\\Tavrin.exe";
    const String moved = L"D:\\Tools\\Tavrin.exe";
    SetRunAtStartup(first, name, true);
    EXPECT_EQ(Stored(), L"\"" + first + L"\"");
    SetRunAtStartup(moved, name, true);
    EXPECT_EQ(Stored(), L"\"" + moved + L"\"");
}

TEST_F(RunValue, DisableRemovesTheValueAndIsSilentWhenAbsent) {
    SetRunAtStartup(L"C:\\Tavrin.exe", name, true);
    // Makes sure there is something to remove; otherwise the next check would pass without proving
    // anything.
    ASSERT_TRUE(Stored());
    SetRunAtStartup(L"C:\\Tavrin.exe", name, false);
    EXPECT_FALSE(Stored());
    SetRunAtStartup(L"C:\\Tavrin.exe", name, false); // FailOnMessageBox is in force
    EXPECT_FALSE(Stored());
}

TEST_F(RunValue, ARefusedWriteShowsTheMessageOnceAndReturns) {
    MessageBoxRecorder boxes;
    TRegistry::SetValueWriter([](HKEY, const wchar_t*, DWORD, const BYTE*, DWORD) {
        return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    });
    EXPECT_NO_THROW(SetRunAtStartup(L"C:\\Tavrin.exe", name, true));
    // Stops the test here if no box was shown, since the next line reads the first entry.
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, Texts::AutoStartRefused);
    EXPECT_FALSE(Stored());
}

TEST_F(RunValue, AKeyOrValueThatRefusesSaysSoAndAnAbsentOneIsSilent) {
    const wchar_t* EnableFailed = Texts::AutoStartRefused.c_str();
    const wchar_t* DisableFailed = Texts::AutoStopRefused.c_str();
    // Takes any arguments, so the one lambda serves as both key opener and value deleter.
    const auto deny = [](auto...) { return static_cast<LSTATUS>(ERROR_ACCESS_DENIED); };
    // A key that may be read but not written: the account's rights, as a policy sets them.
    const auto readOnly = [](HKEY base, const wchar_t* path, REGSAM access, HKEY* opened) {
        // KEY_WRITE and KEY_ALL_ACCESS both contain this bit and are refused; KEY_READ does not,
        // and goes on to the real registry.
        if (access & KEY_SET_VALUE)
            return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
        return RegOpenKeyExW(base, path, 0, access, opened);
    };
    // Disabling reports a failure only when a value stays behind. With the same read-only key, a
    // present value brings the message and an absent one brings none.
    struct Case {
        const char* what;
        bool present; // the value is there before
        bool enable;
        std::function<void()> refuse;
        const wchar_t* message; // nullptr: none
        bool presentAfter;
    } cases[] = {
        {"enabling where the key cannot be opened", false, true,
         [&] { TRegistry::SetKeyOpener(readOnly); }, EnableFailed, false},
        {"enabling where the key opens for nothing", false, true,
         [&] { TRegistry::SetKeyOpener(deny); }, EnableFailed, false},
        {"disabling a value that cannot be deleted", true, false,
         [&] { TRegistry::SetValueDeleter(deny); }, DisableFailed, true},
        {"disabling where the key may only be read", true, false,
         [&] { TRegistry::SetKeyOpener(readOnly); }, DisableFailed, true},
        {"disabling an absent value where the key may only be read", false, false,
         [&] { TRegistry::SetKeyOpener(readOnly); }, nullptr, false},
        {"disabling where no key opens at all", false, false,
         [&] { TRegistry::SetKeyOpener(deny); }, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The value is written before the refusal is installed, which would otherwise block this
        // set-up as well.
        if (c.present)
            SetRunAtStartup(L"C:\\Tavrin.exe", name, true);
        ASSERT_EQ(Stored().has_value(), c.present);
        MessageBoxRecorder boxes;
        c.refuse();
        EXPECT_NO_THROW(SetRunAtStartup(L"C:\\Tavrin.exe", name, c.enable));
        // The real steps return before the checks, so that a failed one cannot leave the refusal
        // to the next case's set-up.
        TRegistry::SetKeyOpener(nullptr);
        TRegistry::SetValueDeleter(nullptr);
        if (c.message) {
            ASSERT_EQ(boxes.Shown.size(), 1u);
            EXPECT_EQ(boxes.Shown[0].Text, c.message);
        } else {
            EXPECT_TRUE(boxes.Shown.empty());
        }
        EXPECT_EQ(Stored().has_value(), c.presentAfter);
        // Two of the cases end with the value still stored; the next case may expect it absent.
        DeleteRunValue(name);
    }
}
