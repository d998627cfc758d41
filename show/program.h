#pragma once
// The program from start to exit, on the installed machine: start-up, the
// show, shut-down and the closing lines. Returns the exit status: 0, or 203
// when memory ran out.

int RunProgram();

// Everything the program starts with when it is loaded, for hosts that run
// the program more than once in a process.
void ResetProgramState();
