// Reading a whole input file whose size has a sensible bound, without
// waiting forever on a pipe or a device that never sends.
#pragma once

#include <cstddef>
#include <string>

enum class TReadResult { Ok, CannotOpen, CannotRead, TooLong, NoData };

// How long an input that is not a regular file (a FIFO, a socket, a
// character device) may stay silent before the read gives up: a FIFO that
// nobody opens for writing, or a writer that sends nothing.
constexpr int kInputSilenceSeconds = 5;

// Opens `path` for reading whole, bounded in time. A regular file (or a
// directory, whose read then fails with EISDIR) is opened as it is; anything
// else is read into memory first, at most limit + 1 bytes, giving up with
// NoData once it has been silent for kInputSilenceSeconds. Returns a
// blocking descriptor at the start of the bytes, or -1 with `result` and,
// for CannotOpen and CannotRead, the system's errno in `error`.
int OpenInput(const std::string& path, size_t limit, TReadResult& result, int& error);

// Reads the file at `path` into `bytes` if it holds at most `limit` bytes.
// At most limit + 1 bytes are read, so a longer file (or /dev/zero) is told
// apart without reading it to its end. On CannotOpen and CannotRead,
// `error` holds the system's errno.
TReadResult ReadFileAtMost(const std::string& path, size_t limit, std::string& bytes,
                           int& error);

// What went wrong, for a message "PATH: ...": "cannot open (reason)",
// "cannot read (reason)" or "nothing came in 5 s (a pipe or device that
// nobody writes to?)". Not for Ok or TooLong, whose words are the caller's.
std::string DescribeReadFailure(TReadResult result, int error);

// The same for a caller that reports by exception: the file's bytes, or
// std::runtime_error "PATH: " + DescribeReadFailure or "PATH: " + too_long.
std::string ReadFileOrThrow(const std::string& path, size_t limit, const std::string& too_long);
