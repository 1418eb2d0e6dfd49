// Resource identifiers shared by Tavrin.rc and the program.
#pragma once

#define TAVRIN_VERSION_NUMBERS 1, 0, 0, 86
#define TAVRIN_VERSION_TEXT "1.0.0.86"

#define IDB_OKGLYPH 101
