#include "u_IniUtils.h"

void SaveFormSettings(TForm*, const String&, const String&) {}
void LoadFormSettings(TForm*, const String&, const String&) {}
void SetRunAtStartup(const String&, const String&, bool) {}
