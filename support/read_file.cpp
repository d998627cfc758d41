/*
 * Turns a path into bytes with a bound on both size and silence. ReadFileOrThrow rests on
 * ReadFileAtMost, which takes a descriptor from OpenInput and reads it until the end or one byte
 * past the limit. Inputs that could block are first drained into a memory file, so the reading
 * loop is the same for each kind. Failures travel up as a TReadResult plus an errno, and become
 * words only in DescribeReadFailure.
 */
#include "support/read_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// One write may take only part of the data, so the loop advances by what was accepted; an
// interrupted write is simply repeated.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads the non-blocking `in` to its end or to limit + 1 bytes into a
// memory file, waiting at most kInputSilenceSeconds for each next byte.
int ReadIntoMemory(int in, size_t limit, TReadResult& result, int& error) {
  const int out = ::memfd_create("nulvane-input", MFD_CLOEXEC);
  if (out < 0) {
    error = errno;
    result = TReadResult::CannotRead;
    return -1;
  }
  // The errno is passed as an argument, so it is captured before close() can change it.
  auto fail = [&](TReadResult why, int err) {
    ::close(out);
    result = why;
    error = err;
    return -1;
  };
  using Clock = std::chrono::steady_clock;
  const auto silence = std::chrono::seconds(kInputSilenceSeconds);
  auto last_data = Clock::now();
  std::vector<char> buffer(65536);
  size_t total = 0;
  // Stops once total is limit + 1, so `want` below is at least 1 and a zero from read() can only
  // mean the end.
  while (total <= limit) {
    const auto waited = Clock::now() - last_data;
    if (waited >= silence) return fail(TReadResult::NoData, 0);
    // The cast rounds down, so 1 ms is added: with 0.4 ms left, poll would otherwise get 0 and
    // spin instead of sleeping.
    const int wait_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(silence - waited).count()) + 1;
    pollfd p{in, POLLIN, 0};
    const int ready = ::poll(&p, 1, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return fail(TReadResult::CannotRead, errno);
    if (ready == 0) continue;  // the silence is measured above
    const size_t want = std::min(buffer.size(), limit + 1 - total);
    const ssize_t n = ::read(in, buffer.data(), want);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return fail(TReadResult::CannotRead, errno);
    if (n == 0) break;  // a FIFO's writer has gone, or a device has no more
    if (!WriteAll(out, buffer.data(), static_cast<size_t>(n))) return fail(TReadResult::CannotRead, errno);
    total += static_cast<size_t>(n);
    // Only arriving data restarts the clock; interrupted or empty wake-ups do not. A slow but
    // steady writer may therefore take far longer than the silence limit in total.
    last_data = Clock::now();
  }
  // Writing left the offset at the end, where the caller would read nothing.
  if (::lseek(out, 0, SEEK_SET) != 0) return fail(TReadResult::CannotRead, errno);
  result = TReadResult::Ok;
  return out;
}

}  // namespace

int OpenInput(const std::string& path, size_t limit, TReadResult& result, int& error) {
  // Non-blocking, so that opening a FIFO with no writer returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    result = TReadResult::CannotOpen;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = errno;
    ::close(fd);
    result = TReadResult::CannotOpen;
    return -1;
  }
  // The limit is not applied on this path, so the caller has to bound its own reading.
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode)) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    result = TReadResult::Ok;
    return fd;
  }
  const int memory = ReadIntoMemory(fd, limit, result, error);
  ::close(fd);
  return memory;
}

TReadResult ReadFileAtMost(const std::string& path, size_t limit, std::string& bytes,
                           int& error) {
  TReadResult result = TReadResult::Ok;
  const int fd = OpenInput(path, limit, result, error);
  if (fd < 0) return result;
  // The spare byte tells the cases apart: with limit 4, a 4-byte file ends at n = 4 and is Ok,
  // while a longer one reaches 5 and is TooLong.
  bytes.assign(limit + 1, '\0');
  size_t n = 0;
  while (n < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + n, bytes.size() - n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      ::close(fd);
      return TReadResult::CannotRead;
    }
    if (got == 0) break;
    n += static_cast<size_t>(got);
  }
  ::close(fd);
  bytes.resize(n);
  return n > limit ? TReadResult::TooLong : TReadResult::Ok;
}

std::string DescribeReadFailure(TReadResult result, int error) {
  switch (result) {
    case TReadResult::CannotOpen: return std::string("cannot open (") + std::strerror(error) + ")";
    case TReadResult::CannotRead: return std::string("cannot read (") + std::strerror(error) + ")";
    case TReadResult::NoData:
      return "nothing came in " + std::to_string(kInputSilenceSeconds) +
             " s (a pipe or device that nobody writes to?)";
    case TReadResult::Ok:
    case TReadResult::TooLong: break;
  }
  return "read";
}

std::string ReadFileOrThrow(const std::string& path, size_t limit, const std::string& too_long) {
  std::string bytes;
  int error = 0;
  const TReadResult result = ReadFileAtMost(path, limit, bytes, error);
  // Tested first because DescribeReadFailure has no words for this case.
  if (result == TReadResult::TooLong) throw std::runtime_error(path + ": " + too_long);
  if (result != TReadResult::Ok) throw std::runtime_error(path + ": " + DescribeReadFailure(result, error));
  return bytes;
}
