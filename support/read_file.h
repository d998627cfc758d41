// Reading a whole input file whose size has a sensible bound.
#pragma once

#include <cstddef>
#include <string>

enum class TReadResult { Ok, CannotOpen, CannotRead, TooLong };

// Reads the file at `path` into `bytes` if it holds at most `limit` bytes.
// At most limit + 1 bytes are read, so a longer file (or /dev/zero) is told
// apart without reading it to its end. On CannotOpen and CannotRead,
// `error` holds the system's errno.
TReadResult ReadFileAtMost(const std::string& path, size_t limit, std::string& bytes,
                           int& error);

// The same for a caller that reports by exception: the file's bytes, or
// std::runtime_error "PATH: cannot open (reason)", "PATH: cannot read
// (reason)" or "PATH: " + too_long.
std::string ReadFileOrThrow(const std::string& path, size_t limit, const std::string& too_long);
