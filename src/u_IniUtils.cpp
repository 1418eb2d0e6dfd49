#include "u_IniUtils.h"

#include "IniFiles.h"
#include "Registry.h"

#include <vector>

namespace {

constexpr const wchar_t* RunKey = L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* EnableFailed =
    L"Unable to enable auto-start.  User account may not have proper security rights.";
constexpr const wchar_t* DisableFailed =
    L"Unable to disable auto-start.  User account may not have proper security rights.";

// Whether the value is there, asked with read access alone where the key refuses more.
bool RunValueExists(const String& name) {
    TRegistry reader(KEY_READ);
    reader.SetRootKey(HKEY_CURRENT_USER);
    return reader.OpenKeyReadOnly(RunKey) && reader.ValueExists(name);
}

} // namespace

// Only these three kinds are stored; a spin field is an edit underneath, so it is told apart
// from a plain text field first. The file is saved whole once every value is known, so a crash
// or a full disk part-way never leaves it half old, half new.
void SaveFormSettings(TForm* Form, const String& Section, const String& FileName) {
    TIniFile ini(FileName);
    ini.BeginUpdate();
    for (TComponent* component : Form->Components()) {
        auto* spin = dynamic_cast<TSpinEdit*>(component);
        if (auto* edit = dynamic_cast<TEdit*>(component); edit && !spin)
            ini.WriteString(Section, component->Name, edit->Text());
        if (spin)
            ini.WriteInteger(Section, component->Name, spin->Value());
        if (auto* check = dynamic_cast<TCheckBox*>(component))
            ini.WriteBool(Section, component->Name, check->Checked());
    }
    ini.UpdateFile();
}

void LoadFormSettings(TForm* Form, const String& Section, const String& FileName) {
    TIniFile ini(FileName);
    // A copy: a click handler raised by a loaded check box may not change the list under us.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is the point
    const std::vector<TComponent*> components = Form->Components();
    for (TComponent* component : components) {
        auto* spin = dynamic_cast<TSpinEdit*>(component);
        if (auto* edit = dynamic_cast<TEdit*>(component); edit && !spin)
            edit->SetText(ini.ReadString(Section, component->Name, edit->Text()));
        if (spin)
            spin->SetValue(ini.ReadInteger(Section, component->Name, spin->Value()));
        if (auto* check = dynamic_cast<TCheckBox*>(component))
            check->SetChecked(ini.ReadBool(Section, component->Name, check->Checked()));
    }
}

void SetRunAtStartup(const String& ExePath, const String& ValueName, bool Enable) {
    // What a write and a delete need, not full access, which a locked-down account may be refused
    // although it may change its Run values.
    TRegistry registry(KEY_QUERY_VALUE | KEY_SET_VALUE);
    registry.SetRootKey(HKEY_CURRENT_USER);
    const bool opened = registry.OpenKey(RunKey, false);
    if (Enable) {
        try {
            if (!opened)
                throw Exception(L"Cannot open the Run key");
            // Quoted: with blanks in an unquoted path Windows tries each prefix as a program.
            registry.WriteString(ValueName, L'"' + ExePath + L'"');
        } catch (const std::exception&) {
            ShowMessage(EnableFailed);
        }
        return;
    }
    // Removing a value that is not there is no failure; one that stays would still start the
    // program at the next log-on.
    if (opened) {
        const LSTATUS status = registry.DeleteValue(ValueName);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            ShowMessage(DisableFailed);
    } else if (RunValueExists(ValueName)) {
        ShowMessage(DisableFailed);
    }
}
