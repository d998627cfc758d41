// The C parts of the music player, Nuked OPL3 and AdPlug's log, compiled as
// C++ with the C linkage their headers give them, so that the fuzz build
// needs no C compiler beside clang++. Both are plain C that C++ reads the
// same way.
extern "C" {
#include "nukedopl.c"
#include "debug.c"
}

// The player looks its songs up in a database that the whole library sets
// up with all its players; this build has one player and no database.
#include <adplug/adplug.h>

CAdPlugDatabase* CAdPlug::database = nullptr;
