#include "host/capture/frame_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "host/capture/output_file.h"
#include "support/output_target.h"

void (*FramesCommitStep)() = nullptr;

namespace {

constexpr char kMarker[] = ".nulvane-capture-set";
constexpr size_t kJsonlBuffer = 256 * 1024;

void Step() {
  if (FramesCommitStep) FramesCommitStep();
}

bool StartsWith(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }

// Whether the folder open as `fd` is still the one named `path`.
bool StillNamed(int fd, const std::string& path) {
  struct stat open_one, named;
  return ::fstat(fd, &open_one) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         SameInode(open_one, named);
}

// The marker of the folder open as `dir`, or "" if it has none.
std::string ReadMarker(int dir) {
  const int fd = ::openat(dir, kMarker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  char text[512];
  const ssize_t n = ::read(fd, text, sizeof text);
  ::close(fd);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : "";
}

std::string ReadMarker(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return "";
  std::string marker = ReadMarker(dir);
  ::close(dir);
  return marker;
}

// The NAME of a marker "old NAME\n" or "new NAME\n".
std::string MarkedName(const std::string& marker) {
  std::string name = marker.substr(4);
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// Writes the marker, on disk before anything that depends on it; an errno
// value, or 0.
int WriteMarker(int dir, const std::string& text) {
  const int fd = ::openat(dir, kMarker, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = 0;
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    error = errno ? errno : ENOSPC;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  ::close(fd);
  if (error == 0 && ::fsync(dir) != 0) error = errno;
  return error;
}

// Whether `name` in the folder open as `dir` is a frame: a regular file
// (not a link) with a frame's name.
bool IsFrameFile(int dir, const char* name) {
  struct stat st;
  return IsFrameName(name) && ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode);
}

// Removes a set in the folder `path`, open as `dir`: the files with the
// names of frames, then its marker, then the folder if that emptied it.
void RemoveSet(const std::string& path, int dir) {
  if (DIR* d = ::fdopendir(::fcntl(dir, F_DUPFD_CLOEXEC, 0))) {
    ::rewinddir(d);
    while (const dirent* entry = ::readdir(d)) {
      if (IsFrameFile(dir, entry->d_name)) {
        ::unlinkat(dir, entry->d_name, 0);
        Step();
      }
    }
    ::closedir(d);
  }
  ::unlinkat(dir, kMarker, 0);
  Step();
  ::rmdir(path.c_str());
}

// A rename that never replaces what is there; false with errno set.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// DIR as the swap sees it: without trailing slashes, a symbolic link's
// folder rather than the link, "." and ".." by their real names.
std::string SwappedPath(const std::string& dir) {
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
  }
  const std::string base = path.substr(path.rfind('/') + 1);
  if (base == "." || base == "..") {
    std::error_code ec;
    path = std::filesystem::weakly_canonical(std::filesystem::absolute(path), ec).string();
  }
  return path;
}

// Makes `path` and the folders above it that are missing, listing those it
// made in `made`, the outermost first. An errno value, or 0.
int MakeFolders(const std::string& path, std::vector<std::string>& made) {
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    struct stat st;
    if (::stat(prefix.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      if (::mkdir(prefix.c_str(), 0777) == 0)
        made.push_back(prefix);
      else if (errno != EEXIST)
        return errno;
    } else if (!S_ISDIR(st.st_mode)) {
      return ENOTDIR;
    }
    if (end == std::string::npos) return 0;
  }
}

// The old folder's mode and owner for the new one, as far as allowed.
void KeepFolderMode(int old_dir, int new_dir) {
  struct stat st;
  if (::fstat(old_dir, &st) != 0) return;
  const bool owned = ::fchown(new_dir, st.st_uid, st.st_gid) == 0;
  ::fchmod(new_dir, st.st_mode & (owned ? 07777 : 0777));
}

}  // namespace

void ResolveLeftoverSet(const std::string& path) {
  const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  // Its run held the lock from before the folder held anything.
  if (::flock(dir, LOCK_EX | LOCK_NB) != 0 || !StillNamed(dir, path)) {
    ::close(dir);
    return;
  }
  const std::string marker = ReadMarker(dir);
  if (StartsWith(marker, "old ")) {
    const std::string name = MarkedName(marker);
    const std::string home = FolderOf(path) + "/" + name;
    struct stat st;
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
      // Not a marker of ours: left as it is.
    } else if (::lstat(home.c_str(), &st) != 0 && errno == ENOENT) {
      // The set's only copy: back under its name.
      if (RenameNoReplace(path, home)) ::unlinkat(dir, kMarker, 0);
    } else if (S_ISDIR(st.st_mode) && StartsWith(ReadMarker(home), "new ")) {
      RemoveSet(path, dir);  // replaced by the set under its name
    }
  } else {
    // A new set that never got in, or one from before markers: frames only.
    RemoveSet(path, dir);
  }
  ::close(dir);
}

TFolderLock::TFolderLock(const std::string& folder) {
  // A sweep of leftovers holds it for a moment; a capture for its whole run.
  for (int attempt = 0;; ++attempt) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
      throw TCaptureError("cannot write frames to " + QuotePath(folder) + ": " + std::strerror(errno));
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      if (StillNamed(fd_, folder)) return;
      // Swapped out by the run that held it: the folder under the name now.
      ::close(fd_);
      fd_ = -1;
      if (attempt < 100) continue;
      throw TCaptureError("another capture is writing frames to " + QuotePath(folder));
    }
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    if (error == EWOULDBLOCK && attempt < 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    if (error == EWOULDBLOCK)
      throw TCaptureError("another capture is writing frames to " + QuotePath(folder));
    throw TCaptureError("cannot lock " + QuotePath(folder) + ": " + std::strerror(error));
  }
}

TFolderLock::~TFolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

TFrameSet::TFrameSet(const std::string& dir, std::vector<std::string>& made)
    : user_(dir), dir_(SwappedPath(dir)) {
  parent_ = FolderOf(dir_);
  name_ = dir_.substr(dir_.rfind('/') + 1);
  if (dir_ == "/" || name_.empty())
    throw TCaptureError("cannot write frames to " + QuotePath(user_) + ": the frames' folder is replaced whole");
  // What killed runs left here, before anything is made.
  ClearLeftovers(parent_);
  if (const int error = MakeFolders(dir_, made)) Fail(error);
  lock_ = std::make_unique<TFolderLock>(dir_);
  ClearLeftovers(dir_);  // a run's temporaries from before the sets had folders
  ::unlinkat(lock_->Fd(), kMarker, 0);  // what a killed commit left in place
  CheckHoldsOnlyFrames();
  struct stat here, above;
  if (::fstat(lock_->Fd(), &here) == 0 && ::stat(parent_.c_str(), &above) == 0 &&
      here.st_dev != above.st_dev)
    throw TCaptureError("cannot write frames to " + QuotePath(user_) +
                        ": it is a mount point, and the frames' folder is replaced whole");
  MakeSetFolder();
  jsonl_fd_ = ::openat(temp_fd_, "frames.jsonl", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (jsonl_fd_ < 0) {
    const int error = errno;
    Discard();
    ThrowWriteError(user_ + "/frames.jsonl", error);
  }
}

TFrameSet::~TFrameSet() { Discard(); }

void TFrameSet::Fail(int error) const {
  throw TCaptureError("cannot write frames to " + QuotePath(user_) + ": " + std::strerror(error));
}

void TFrameSet::CheckHoldsOnlyFrames() const {
  DIR* d = ::fdopendir(::fcntl(lock_->Fd(), F_DUPFD_CLOEXEC, 0));
  if (!d) Fail(errno);
  ::rewinddir(d);
  std::string other;
  while (const dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == kMarker) continue;
    if (IsFrameFile(lock_->Fd(), name.c_str())) continue;
    other = name;
    break;
  }
  ::closedir(d);
  if (!other.empty())
    throw TCaptureError("cannot write frames to " + QuotePath(user_) + ": it holds " + QuotePath(other) +
                        ", which is not a frame, and the frames' folder is replaced whole");
}

void TFrameSet::MakeSetFolder() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = TemporaryNameIn(parent_);
    if (::mkdir(path.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      Fail(errno);
    }
    // A sweep that takes the empty folder before it is locked removes it;
    // then another name.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillNamed(fd, path)) {
      ::close(fd);
      continue;
    }
    temp_ = path;
    temp_fd_ = fd;
    if (const int error = WriteMarker(fd, "new " + name_ + "\n")) {
      Discard();
      Fail(error);
    }
    return;
  }
  Fail(EEXIST);
}

void TFrameSet::WriteFile(const std::string& name, const void* data, size_t size) {
  const int fd = ::openat(temp_fd_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) ThrowWriteError(user_ + "/" + name, errno);
  try {
    WriteAllTo(fd, static_cast<const char*>(data), size, user_ + "/" + name);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0 && errno != EINTR) ThrowWriteError(user_ + "/" + name, errno);
}

void TFrameSet::FlushJsonl() {
  WriteAllTo(jsonl_fd_, jsonl_.data(), jsonl_.size(), user_ + "/frames.jsonl");
  jsonl_.clear();
}

void TFrameSet::AppendJsonl(const std::string& text) {
  jsonl_ += text;
  if (jsonl_.size() >= kJsonlBuffer) FlushJsonl();
}

void TFrameSet::Close() {
  if (jsonl_fd_ < 0) return;
  FlushJsonl();
  const int fd = jsonl_fd_;
  jsonl_fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) ThrowWriteError(user_ + "/frames.jsonl", errno);
}

void TFrameSet::Swap() {
  if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, dir_.c_str(), RENAME_EXCHANGE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) Fail(errno);
  // A file system that cannot exchange: the old set aside, then the new
  // one in. Killed between the two, the old set's marker puts it back.
  std::string aside;
  for (int attempt = 0; attempt < 100 && aside.empty(); ++attempt) {
    const std::string path = TemporaryNameIn(parent_);
    if (RenameNoReplace(dir_, path)) aside = path;
    else if (errno != EEXIST) Fail(errno);
  }
  if (aside.empty()) Fail(EEXIST);
  Step();
  if (::rename(temp_.c_str(), dir_.c_str()) != 0) {
    const int error = errno;
    ::rename(aside.c_str(), dir_.c_str());
    Fail(error);
  }
  temp_ = aside;
}

void TFrameSet::PrepareSwap() {
  Close();
  Step();
  // Nothing of the user's may go with the old set.
  CheckHoldsOnlyFrames();
  // The whole set on disk before it has its name: a power cut after the
  // swap finds it complete.
  if (::syncfs(temp_fd_) != 0) ThrowWriteError(user_ + "/", errno);
  Step();
  KeepFolderMode(lock_->Fd(), temp_fd_);
  Step();
  if (const int error = WriteMarker(lock_->Fd(), "old " + name_ + "\n")) Fail(error);
  Step();
}

void TFrameSet::Replace(TCommitLog& log) {
  PrepareSwap();
  try {
    Swap();
  } catch (...) {
    ::unlinkat(lock_->Fd(), kMarker, 0);
    throw;
  }
  Step();
  // The swap on disk too.
  const int parent = ::open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent >= 0) {
    ::fsync(parent);
    ::close(parent);
  }
  Step();
  committed_ = true;
  // After the swap the lock's folder is the old set, under temp_, and the
  // new set's folder is DIR.
  log.Undo.push_back([this] {
    if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, dir_.c_str(), RENAME_EXCHANGE) == 0) {
      ::unlinkat(lock_->Fd(), kMarker, 0);
      committed_ = false;
    }
  });
  log.Done.push_back([this] {
    RemoveSet(temp_, lock_->Fd());
    ::unlinkat(temp_fd_, kMarker, 0);
    Step();
  });
}

void TFrameSet::Discard() {
  if (jsonl_fd_ >= 0) ::close(jsonl_fd_);
  jsonl_fd_ = -1;
  if (!committed_ && temp_fd_ >= 0) RemoveSet(temp_, temp_fd_);
  if (temp_fd_ >= 0) ::close(temp_fd_);
  temp_fd_ = -1;
  temp_.clear();
  lock_.reset();
}
