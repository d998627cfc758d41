// Standard descriptors a program can rely on.
#pragma once

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that no
// file, pipe or socket the program opens later can take its place (a closed
// standard output would otherwise hand descriptor 1 to the first open()).
// Call it first thing in main. Returns false only when /dev/null itself
// cannot be opened, in which case the program should give up.
bool EnsureStandardDescriptors();

#include <string>

// The version every program of ours reports ("1.0.0").
extern const char kNulvaneVersion[];

// Writes `text` to standard output and flushes it. Returns the exit status
// that follows: 0 when all of it went out, 1 (after a line on standard error
// naming `program` and the reason) when it did not, as on a full disk.
int PrintToStdout(const char* program, const std::string& text);

// The same for what a program has already printed, at its end: `status`
// unless standard output could not take it all.
int FinishStdout(const char* program, int status);
