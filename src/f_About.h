// The About box.
#pragma once

#include "Forms.h"

void ShowAboutBox(const String& ProductName, const String& Version, const String& Description);
