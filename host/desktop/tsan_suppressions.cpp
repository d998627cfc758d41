// Read by ThreadSanitizer, when the program is built with it. When the X
// connection breaks, Xlib calls our exit handler and, once it returns,
// unlocks the display itself; the Xlib call that met the broken connection
// then unlocks it again on its way out. That double unlock is libX11's own
// (any call can be the one that meets it: XSync from SDL's present, XPending
// from its event poll) and harmless with the default mutex; the pattern
// matches only mutex reports with a libX11 frame on their stack.

extern "C" const char* __tsan_default_suppressions() { return "mutex:libX11.so\n"; }
