#include "u_IniUtils.h"

#include "IniFiles.h"
#include "Registry.h"

#include <vector>

namespace {
constexpr const wchar_t* RunKey = L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
}

// Only these three kinds are stored; a spin field is an edit underneath, so it is told apart
// from a plain text field first.
void SaveFormSettings(TForm* Form, const String& Section, const String& FileName) {
    TIniFile ini(FileName);
    for (TComponent* component : Form->Components()) {
        auto* spin = dynamic_cast<TSpinEdit*>(component);
        if (auto* edit = dynamic_cast<TEdit*>(component); edit && !spin)
            ini.WriteString(Section, component->Name, edit->Text());
        if (spin)
            ini.WriteInteger(Section, component->Name, spin->Value());
        if (auto* check = dynamic_cast<TCheckBox*>(component))
            ini.WriteBool(Section, component->Name, check->Checked());
    }
}

void LoadFormSettings(TForm* Form, const String& Section, const String& FileName) {
    TIniFile ini(FileName);
    // A copy: a click handler raised by a loaded check box may not change the list under us.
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
    try {
        TRegistry registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        if (!registry.OpenKey(RunKey, false))
            return;
        if (Enable)
            // Quoted: with blanks in an unquoted path Windows tries each prefix as a program.
            registry.WriteString(ValueName, L'"' + ExePath + L'"');
        else
            registry.DeleteValue(ValueName);
    } catch (const std::exception&) {
        ShowMessage(
            L"Unable to enable auto-start.  User account may not have proper security rights.");
    }
}
