/*
 * Reads through C stdio in one call, reporting the outcome as a code; the throwing form calls it
 * and turns each failure into a message.
 */
#include "support/read_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

TReadResult ReadFileAtMost(const std::string& path, size_t limit, std::string& bytes,
                           int& error) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    error = errno;
    return TReadResult::CannotOpen;
  }
  // With limit 4, a 4-byte file gives n = 4 and Ok, while a longer one gives n = 5 and TooLong.
  bytes.assign(limit + 1, '\0');
  const size_t n = std::fread(bytes.data(), 1, bytes.size(), in);
  const bool failed = std::ferror(in);
  // Saved before fclose, which may change errno; it means something only if the read failed.
  error = errno;
  std::fclose(in);
  if (failed) return TReadResult::CannotRead;
  bytes.resize(n);
  return n > limit ? TReadResult::TooLong : TReadResult::Ok;
}

std::string ReadFileOrThrow(const std::string& path, size_t limit, const std::string& too_long) {
  std::string bytes;
  int error = 0;
  switch (ReadFileAtMost(path, limit, bytes, error)) {
    case TReadResult::CannotOpen:
      throw std::runtime_error(path + ": cannot open (" + std::strerror(error) + ")");
    case TReadResult::CannotRead:
      throw std::runtime_error(path + ": cannot read (" + std::strerror(error) + ")");
    case TReadResult::TooLong:
      throw std::runtime_error(path + ": " + too_long);
    case TReadResult::Ok:
      break;
  }
  return bytes;
}
