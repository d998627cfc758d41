// Standard descriptors a program can rely on.
#pragma once

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that no
// file, pipe or socket the program opens later can take its place (a closed
// standard output would otherwise hand descriptor 1 to the first open()).
// Call it first thing in main. Returns false only when /dev/null itself
// cannot be opened, in which case the program should give up.
bool EnsureStandardDescriptors();
