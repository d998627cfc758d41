#include "host/capture/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kPrefix[] = ".nulvane-capture-";
constexpr char kSuffix[] = ".part";
constexpr size_t kBufferBytes = 256 * 1024;

// The mode a file made with open(0666) would have under this umask.
mode_t CreationMode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
  }();
  return mode;
}

void WriteAll(int fd, const char* data, size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowWriteError(path, errno);
    if (n == 0) ThrowWriteError(path, ENOSPC);
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

void ThrowWriteError(const std::string& path, int error) {
  throw TCaptureError("cannot write " + path + ": " + std::strerror(error));
}

bool IsTemporaryName(const std::string& name) {
  const size_t p = sizeof kPrefix - 1, s = sizeof kSuffix - 1;
  return name.size() == p + 6 + s && name.compare(0, p, kPrefix) == 0 &&
         name.compare(p + 6, s, kSuffix) == 0;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void ClearLeftovers(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTemporaryName(entry->d_name)) continue;
    const std::string path = folder + "/" + entry->d_name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // Its writer holds the lock while it lives; a lock we get means it died.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

TOutputFile::TOutputFile(std::string final_path) : final_(std::move(final_path)) {
  std::string name = FolderOf(final_) + "/" + kPrefix + "XXXXXX" + kSuffix;
  fd_ = ::mkostemps(name.data(), sizeof kSuffix - 1, O_CLOEXEC);
  if (fd_ < 0) ThrowWriteError(final_, errno);
  temp_ = name;
  ::flock(fd_, LOCK_EX);
  ::fchmod(fd_, CreationMode());
}

TOutputFile::~TOutputFile() { Discard(); }

void TOutputFile::Flush() {
  if (buffer_.empty()) return;
  WriteAll(fd_, buffer_.data(), buffer_.size(), final_);
  buffer_.clear();
}

void TOutputFile::Write(const void* data, size_t size) {
  if (fd_ < 0) ThrowWriteError(final_, EBADF);
  const char* bytes = static_cast<const char*>(data);
  if (buffer_.size() + size > kBufferBytes) {
    Flush();
    if (size >= kBufferBytes) return WriteAll(fd_, bytes, size, final_);
  }
  if (buffer_.capacity() < kBufferBytes) buffer_.reserve(kBufferBytes);
  buffer_.insert(buffer_.end(), bytes, bytes + size);
}

void TOutputFile::WriteAt(const void* data, size_t size, long offset) {
  Flush();
  const ssize_t n = ::pwrite(fd_, data, size, offset);
  if (n < 0) ThrowWriteError(final_, errno);
  if (static_cast<size_t>(n) != size) ThrowWriteError(final_, ENOSPC);
}

void TOutputFile::Close() {
  if (fd_ < 0) return;
  Flush();
  // The lock moves to a descriptor of its own, so that it outlives this one
  // until the file is renamed or removed.
  lock_fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) ThrowWriteError(final_, errno);
}

void TOutputFile::Commit() {
  Close();
  if (::rename(temp_.c_str(), final_.c_str()) != 0) ThrowWriteError(final_, errno);
  committed_ = true;
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}

void TOutputFile::Discard() {
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
  if (fd_ >= 0) ::close(fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
  fd_ = lock_fd_ = -1;
  temp_.clear();
}

TRunOutputs::~TRunOutputs() {
  if (!done_) Abandon();
}

TOutputFile& TRunOutputs::Add(const std::string& final_path) {
  files_.push_back(std::make_unique<TOutputFile>(final_path));
  return *files_.back();
}

void TRunOutputs::CommitAll() {
  for (auto& f : files_) {
    f->Commit();
    placed_.push_back(f->FinalPath());
  }
  files_.clear();
  done_ = true;
}

void TRunOutputs::Abandon() {
  for (auto& f : files_) f->Discard();
  files_.clear();
  for (const std::string& p : placed_) ::unlink(p.c_str());
  placed_.clear();
  for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) ::rmdir(it->c_str());
  folders_.clear();
  done_ = true;
}

TFolderLock::TFolderLock(const std::string& folder) {
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw TCaptureError("cannot write frames to " + folder + ": " + std::strerror(errno));
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    if (error == EWOULDBLOCK)
      throw TCaptureError("another capture is writing frames to " + folder);
    throw TCaptureError("cannot lock " + folder + ": " + std::strerror(error));
  }
}

TFolderLock::~TFolderLock() {
  if (fd_ >= 0) ::close(fd_);
}
