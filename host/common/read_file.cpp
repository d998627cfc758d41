/*
 * Reads a file whole into a string, up to the caller's limit.
 */
#include "host/common/read_file.h"

#include <cerrno>
#include <cstdio>

TReadResult ReadFileAtMost(const std::string& path, size_t limit, std::string& bytes,
                           int& error) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    error = errno;
    return TReadResult::CannotOpen;
  }
  // One spare byte exposes excess: with limit 4, reading 5 means TooLong.
  bytes.assign(limit + 1, '\0');
  const size_t n = std::fread(bytes.data(), 1, bytes.size(), in);
  const bool failed = std::ferror(in);
  // Taken before fclose can overwrite errno.
  error = errno;
  std::fclose(in);
  if (failed) return TReadResult::CannotRead;
  bytes.resize(n);
  return n > limit ? TReadResult::TooLong : TReadResult::Ok;
}
