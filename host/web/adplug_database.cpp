// The player looks its songs up in a database that the full library sets
// up with all its players; this build has one player and no database.
#include <adplug/adplug.h>

CAdPlugDatabase* CAdPlug::database = nullptr;
