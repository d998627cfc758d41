// Read by LeakSanitizer, when the program is built with it, before its
// leak check at exit. libdbus, which SDL uses for the session bus, keeps
// a read buffer of its connection until the process ends (some 1 KB);
// that is the library's, not ours. The pattern matches only allocations
// with a libdbus frame on their stack, so a leak of the program's own
// still fails the check.

extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

// The list of suppressions used is not worth a report of its own.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
