#pragma once
// Files that appear under their final names only when they are whole.
//
// Every output is written under a temporary name in the folder of its final
// name, ".nulvane-capture-XXXXXX.part", created exclusively (so it can never
// be a file the user has, or another run's) and held under flock() for as
// long as its writer lives. A later run that can lock such a file knows its
// writer died (SIGKILL, a power cut) and removes it.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A failure to tell the user about, already worded ("cannot write show.wav:
// No space left on device").
struct TCaptureError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "cannot write PATH: " and the system's reason for `error` (an errno value).
[[noreturn]] void ThrowWriteError(const std::string& path, int error);

// Whether `name` (a file name without its folder) is one of our temporaries.
bool IsTemporaryName(const std::string& name);

// The folder a path's file is in ("." for a bare name).
std::string FolderOf(const std::string& path);

// Removes the temporaries in `folder` whose writers have gone.
void ClearLeftovers(const std::string& folder);

class TOutputFile {
 public:
  // Creates the temporary beside `final_path`; throws TCaptureError.
  explicit TOutputFile(std::string final_path);
  ~TOutputFile();  // removes the temporary unless it was committed
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  const std::string& FinalPath() const { return final_; }
  const std::string& TempPath() const { return temp_; }

  // Buffered writes, and a write at an offset (after what was buffered).
  void Write(const void* data, size_t size);
  void WriteAt(const void* data, size_t size, long offset);
  // Flushes and closes; throws with the system's reason.
  void Close();
  // Closes and renames the file into place.
  void Commit();
  // Removes the temporary (or, once committed, nothing).
  void Discard();
  bool Committed() const { return committed_; }

 private:
  void Flush();

  std::string final_, temp_;
  int fd_ = -1;
  int lock_fd_ = -1;  // holds the lock while another program writes the file
  std::vector<char> buffer_;
  bool committed_ = false;
};

// Everything one run writes: files committed together at the end, and files
// already in place (the frames); all of it removed if the run fails.
class TRunOutputs {
 public:
  ~TRunOutputs();  // abandons what was not committed
  TOutputFile& Add(const std::string& final_path);
  void Placed(const std::string& final_path) { placed_.push_back(final_path); }
  void CommitAll();
  // Removes every temporary and every file this run put in place.
  void Abandon();
  // A folder this run made, removed on failure when it is empty.
  void MadeFolder(const std::string& folder) { folders_.push_back(folder); }

 private:
  std::vector<std::unique_ptr<TOutputFile>> files_;
  std::vector<std::string> placed_, folders_;
  bool done_ = false;
};

// An exclusive lock on a folder for as long as this lives; throws
// TCaptureError naming the folder when another run holds it.
class TFolderLock {
 public:
  explicit TFolderLock(const std::string& folder);
  ~TFolderLock();
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

 private:
  int fd_ = -1;
};
