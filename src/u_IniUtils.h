// The settings file and the run-at-startup registration.
#pragma once

#include "Forms.h"

// Writes every text field, spin field and check box the form owns into Section of FileName,
// under the component's name, in creation order.
void SaveFormSettings(TForm* Form, const String& Section, const String& FileName);
// Reads them back; absent or broken values keep the field's current value.
void LoadFormSettings(TForm* Form, const String& Section, const String& FileName);

// Sets or removes the per-user Run value that starts the program at log-on.
void SetRunAtStartup(const String& ExePath, const String& ValueName, bool Enable);
