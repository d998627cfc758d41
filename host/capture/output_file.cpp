/*
 * Writes a run's outputs under locked temporary names and puts them in place at the end.
 * TOutputFile buffers writes into its temporary, then either renames it over the target or, for a
 * stream, copies it there. TRunOutputs owns the files and the optional frame set: CommitAll closes
 * them first, then replaces the targets while a TCommitLog gathers steps to undo that and steps to
 * clean up afterwards. A lock held on a temporary shows that its run is alive, which is how
 * ClearLeftovers tells what it may remove.
 */
#include "host/capture/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "host/capture/frame_set.h"
#include "host/capture/stop.h"
#include "support/output_target.h"

namespace {

constexpr char kPrefix[] = ".nulvane-capture-";
constexpr char kSuffix[] = ".part";
constexpr size_t kBufferBytes = 256 * 1024;

}  // namespace

void WriteAllTo(int fd, const char* data, size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) {
      ThrowIfStopped();
      continue;
    }
    if (n < 0) ThrowWriteError(path, errno);
    // Without this a write that takes nothing would loop forever; it is reported as a full disk.
    if (n == 0) ThrowWriteError(path, ENOSPC);
    data += n;
    size -= static_cast<size_t>(n);
  }
}

namespace {

// A new temporary in `folder`, locked before it has a name.
int MakeTemporary(const std::string& folder, const std::string& final_path, std::string& temp) {
  const int fd = CreateLockedTemporary(folder, kPrefix, kSuffix, temp);
  if (fd < 0) ThrowWriteError(final_path, errno);
  return fd;
}

}  // namespace

void ThrowWriteError(const std::string& path, int error) {
  throw TCaptureError("cannot write " + QuotePath(path) + ": " + std::strerror(error));
}

bool IsTemporaryName(const std::string& name) {
  // Less the terminators these are 17 and 5, so with six characters between them a temporary's
  // name has 28.
  const size_t p = sizeof kPrefix - 1, s = sizeof kSuffix - 1;
  return name.size() == p + 6 + s && name.compare(0, p, kPrefix) == 0 &&
         name.compare(p + 6, s, kSuffix) == 0;
}

bool IsFrameName(const std::string& name) {
  if (name == "frames.jsonl") return true;
  // Six digits and the extension: "000123.png" is a frame, "123.png" and "1234567.png" are not.
  return name.size() == 10 && name.compare(6, 4, ".png") == 0 &&
         std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= '0' && c <= '9'; });
}

std::string FolderOf(const std::string& path) {
  // "a/b.wav" gives "a", "b.wav" gives "." and "/b.wav" gives "/".
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string TemporaryNameIn(const std::string& folder) {
  return RandomTemporaryName(folder, kPrefix, kSuffix);
}

void ClearLeftovers(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> folders;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTemporaryName(entry->d_name)) continue;
    const std::string path = folder + "/" + entry->d_name;
    // Not blocking: a FIFO with our name must not hold the run up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st, now;
    if (::fstat(fd, &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        folders.push_back(path);
      } else if (S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                 ::lstat(path.c_str(), &now) == 0 && SameInode(st, now)) {
        // Its writer held the lock from before the name existed for as long
        // as it lived: a lock we get means it died.
        ::unlink(path.c_str());
      }
    }
    ::close(fd);
  }
  ::closedir(dir);
  // Resolved only after the scan, because this can rename or remove entries of the folder that was
  // being read.
  for (const std::string& path : folders) ResolveLeftoverSet(path);
}

TOutputFile::TOutputFile(std::string final_path) : final_(std::move(final_path)) {
  const TOutputTarget target = ResolveOutput(final_);
  if (!target.Error.empty())
    throw TCaptureError("cannot write " + QuotePath(final_) + ": " + target.Error);
  target_ = target.Path;
  std::string folder = FolderOf(target_);
  if (target.Stream) {
    stream_ = true;
    if (target.Descriptor >= 0) {
      // A duplicate, so that closing stream_fd_ leaves the caller's descriptor open.
      stream_fd_ = ::fcntl(target.Descriptor, F_DUPFD_CLOEXEC, 0);
    } else {
      // A FIFO waits here for its reader, as a shell's redirection would.
      while ((stream_fd_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)) < 0 &&
             errno == EINTR)
        ThrowIfStopped();
    }
    if (stream_fd_ < 0) ThrowWriteError(final_, errno);
    // Nothing can be renamed over a stream, so its temporary goes to the system's temporary folder
    // and CopyToStream reads it back from there.
    folder = std::filesystem::temp_directory_path().string();
    ClearLeftovers(folder);
  }
  try {
    fd_ = MakeTemporary(folder, final_, temp_);
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the stream is closed here.
    if (stream_fd_ >= 0) ::close(stream_fd_);
    stream_fd_ = -1;
    throw;
  }
}

TOutputFile::TOutputFile(Scratch, const std::string& folder) {
  fd_ = MakeTemporary(folder, folder, temp_);
  final_ = temp_;
}

TOutputFile::~TOutputFile() { Discard(); }

void TOutputFile::Flush() {
  if (buffer_.empty()) return;
  WriteAllTo(fd_, buffer_.data(), buffer_.size(), final_);
  buffer_.clear();
}

void TOutputFile::Write(const void* data, size_t size) {
  if (fd_ < 0) ThrowWriteError(final_, EBADF);
  const char* bytes = static_cast<const char*>(data);
  // Buffered bytes go out first to keep the order. With 200 KiB waiting, another 100 KiB causes a
  // flush and is then buffered, while 300 KiB is written directly after the flush.
  if (buffer_.size() + size > kBufferBytes) {
    Flush();
    if (size >= kBufferBytes) return WriteAllTo(fd_, bytes, size, final_);
  }
  if (buffer_.capacity() < kBufferBytes) buffer_.reserve(kBufferBytes);
  buffer_.insert(buffer_.end(), bytes, bytes + size);
}

void TOutputFile::WriteAt(const void* data, size_t size, long offset) {
  // Bytes still in the buffer would otherwise land later, perhaps over the ones patched here.
  // pwrite leaves the file position alone, so later writes still append.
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
  // Cleared before the close, so that a close that fails is not repeated by Discard.
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) ThrowWriteError(final_, errno);
}

void TOutputFile::CopyToStream() {
  if (committed_) return;
  Close();
  const int in = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) ThrowWriteError(final_, errno);
  std::vector<char> buffer(kBufferBytes);
  try {
    for (;;) {
      const ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ThrowWriteError(final_, errno);
      if (n == 0) break;
      WriteAllTo(stream_fd_, buffer.data(), static_cast<size_t>(n), final_);
    }
  } catch (...) {
    ::close(in);
    throw;
  }
  ::close(in);
  ::close(stream_fd_);
  stream_fd_ = -1;
  // Must come before committed_ is set, since Discard removes the temporary only while that is
  // false.
  Discard();
  committed_ = true;
}

// The old file stays under a locked temporary name until every output is
// in place: a failure later in the commit renames it back. Returns that
// name, or "" when there was no old file.
std::string TOutputFile::KeepOldAside(TCommitLog& log) {
  struct stat st;
  if (::lstat(target_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  const int old = ::open(target_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // The lock belongs to the file, not to its name, so the backup is already locked when its
  // temporary name appears and another run's sweep leaves it alone.
  if (old >= 0) ::flock(old, LOCK_EX | LOCK_NB);
  std::string backup;
  for (int attempt = 0; attempt < 100 && backup.empty(); ++attempt) {
    const std::string name = RandomTemporaryName(FolderOf(target_), kPrefix, kSuffix);
    // A file system without hard links moves the old file aside instead.
    if (::link(target_.c_str(), name.c_str()) == 0 ||
        (errno != EEXIST && ::rename(target_.c_str(), name.c_str()) == 0))
      backup = name;
    else if (errno != EEXIST)
      break;
  }
  if (backup.empty()) {
    const int error = errno;
    if (old >= 0) ::close(old);
    ThrowWriteError(final_, error);
  }
  // Runs after a successful commit and also after an undo; by then the undo has renamed the backup
  // away and the unlink finds nothing.
  log.Done.push_back([backup, old] {
    ::unlink(backup.c_str());
    if (old >= 0) ::close(old);
  });
  return backup;
}

void TOutputFile::Replace(TCommitLog& log) {
  if (committed_) return;
  Close();
  KeepOwnerAndMode(lock_fd_, target_);
  const std::string backup = KeepOldAside(log);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    if (!backup.empty()) {
      ::rename(backup.c_str(), target_.c_str());
      // If the backup is a hard link, target_ still names the same file, and a rename between two
      // names of one file leaves both. This entry, the one KeepOldAside just added, removes the
      // spare name, and is popped so that CommitAll does not run it twice.
      log.Done.back()();
      log.Done.pop_back();
    }
    ThrowWriteError(final_, error);
  }
  committed_ = true;
  // The undo step holds copies of both names, so it does not depend on this object.
  const std::string target = target_;
  log.Undo.push_back([target, backup] {
    if (backup.empty())
      ::unlink(target.c_str());
    else
      ::rename(backup.c_str(), target.c_str());
  });
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}

// Can be called repeatedly: descriptors become -1 and temp_ empty. The file is unlinked while its
// lock is still held.
void TOutputFile::Discard() {
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
  if (fd_ >= 0) ::close(fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
  if (stream_fd_ >= 0) ::close(stream_fd_);
  fd_ = lock_fd_ = stream_fd_ = -1;
  temp_.clear();
}

TRunOutputs::TRunOutputs() = default;

TRunOutputs::~TRunOutputs() {
  if (!done_) Abandon();
}

TOutputFile& TRunOutputs::Add(const std::string& final_path) {
  files_.push_back(std::make_unique<TOutputFile>(final_path));
  if (ResolveOutput(final_path).Descriptor == 1) to_stdout_ = true;
  return *files_.back();
}

TFrameSet& TRunOutputs::AddFrames(const std::string& dir) {
  try {
    frames_ = std::make_unique<TFrameSet>(dir, made_folders_);
  } catch (...) {
    // The frame set's constructor lists folders as it makes them, so the list is filled even when
    // it throws.
    RemoveMadeFolders();
    throw;
  }
  return *frames_;
}

void TRunOutputs::RemoveMadeFolders() {
  // Innermost first, as rmdir takes only empty folders: "a/b" has to go before "a". A folder that
  // holds something stays.
  for (auto it = made_folders_.rbegin(); it != made_folders_.rend(); ++it) ::rmdir(it->c_str());
  made_folders_.clear();
}

// Has to run before CommitAll, which does not copy streams and drops their temporaries when it
// clears files_.
void TRunOutputs::CommitStreams() {
  for (auto& f : files_)
    if (f->IsStream()) f->CopyToStream();
}

void TRunOutputs::CommitAll() {
  TCommitLog log;
  try {
    // Everything is flushed before anything is renamed: a full disk shows
    // here with every old file still in place.
    for (auto& f : files_) f->Close();
    if (frames_) frames_->Close();
    for (auto& f : files_)
      if (!f->IsStream()) f->Replace(log);
    if (frames_) frames_->Replace(log);
  } catch (...) {
    // Newest first, and before the Done steps, which delete the backups that these rename back.
    for (auto it = log.Undo.rbegin(); it != log.Undo.rend(); ++it) (*it)();
    for (auto& done : log.Done) done();
    throw;
  }
  // Runs before frames_ is reset, because the frame set's step uses that object and its open
  // folders.
  for (auto& done : log.Done) done();
  files_.clear();
  frames_.reset();
  done_ = true;
}

void TRunOutputs::Abandon() {
  for (auto& f : files_) f->Discard();
  files_.clear();
  // The unfinished set lies beside the frames' folder, so it must be gone before the folders made
  // for this run can be removed.
  if (frames_) frames_->Discard();
  frames_.reset();
  RemoveMadeFolders();
  done_ = true;
}
