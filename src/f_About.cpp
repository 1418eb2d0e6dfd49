#include "f_About.h"

void ShowAboutBox(const String&, const String&, const String&) {}
