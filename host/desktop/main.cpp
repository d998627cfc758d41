// nulvane: the intro in a window. It takes no arguments and ignores any.

#include "host/desktop/desktop.h"

int main() { return RunDesktop(); }
