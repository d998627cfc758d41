#pragma once
// The one thing the run-time library asks of the DOS program: what to do
// when the C++ run time finds the program broken (a pure virtual call). It
// never returns; the DOS platform prints the reason and exits.

extern "C" [[noreturn]] void RuntimeFault(const char* reason);
