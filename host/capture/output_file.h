#pragma once
// Outputs that appear under their final names only when they are whole, and
// only all together: a run that fails or is stopped leaves every file that
// was there before exactly as it was.
//
// Every output file is written under a temporary name in the folder of its
// final name, ".nulvane-capture-XXXXXX.part", locked (flock) before the name
// exists and for as long as its writer lives. A later run that can lock such
// a file knows its writer died (SIGKILL, a power cut) and removes it. An
// output that is not a file (a FIFO, /dev/null, standard output) is made in
// the system's temporary folder the same way and copied into it at the end.
// The frames go into a temporary folder inside their folder, and replace the
// old set only once the new one is complete.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A failure to tell the user about, already worded ("cannot write show.wav:
// No space left on device").
struct TCaptureError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "cannot write PATH: " and the system's reason for `error` (an errno value);
// the path quoted when it holds anything out of the ordinary.
[[noreturn]] void ThrowWriteError(const std::string& path, int error);

// Whether `name` (a file name without its folder) is one of our temporaries.
bool IsTemporaryName(const std::string& name);
// Whether `name` is one the capture writes into a frames folder:
// 000000.png ... (six digits) and frames.jsonl.
bool IsFrameName(const std::string& name);

// The folder a path's file is in ("." for a bare name).
std::string FolderOf(const std::string& path);

// Removes the temporaries in `folder` whose writers have gone. Temporary
// folders (a killed run's frames) go only when no capture is writing frames
// there: `folder_locked` says that the caller holds the folder's lock.
void ClearLeftovers(const std::string& folder, bool folder_locked = false);

// What a commit has done so far, undone in reverse if a later step fails.
struct TCommitLog {
  std::vector<std::function<void()>> Undo;  // in the order done
  std::vector<std::function<void()>> Done;  // the cleaning up once all succeeded
};

class TOutputFile {
 public:
  // Checks `final_path` (a folder, a name too long, a link to nothing are
  // refused), opens it if it is a stream, and creates the temporary; throws
  // TCaptureError.
  explicit TOutputFile(std::string final_path);
  // A scratch file in `folder` that is never committed (an encoder's part).
  struct Scratch {};
  TOutputFile(Scratch, const std::string& folder);
  ~TOutputFile();  // removes the temporary unless it was committed
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  const std::string& TempPath() const { return temp_; }
  // Where scratch files of the same output belong.
  std::string TempFolder() const { return FolderOf(temp_); }
  bool IsStream() const { return stream_; }

  // Buffered writes, and a write at an offset (after what was buffered).
  void Write(const void* data, size_t size);
  void WriteAt(const void* data, size_t size, long offset);
  // Flushes and closes; throws with the system's reason.
  void Close();
  // A stream's whole contents into it.
  void CopyToStream();
  // Renames the file into place, keeping the old file aside in `log` until
  // the whole commit has succeeded.
  void Replace(TCommitLog& log);
  // Removes the temporary (or, once committed, nothing).
  void Discard();

 private:
  void Flush();

  std::string final_;   // as the user named it
  std::string target_;  // the file to replace (a link's target)
  std::string temp_;
  int fd_ = -1;
  int lock_fd_ = -1;  // holds the lock while another program writes the file
  int stream_fd_ = -1;
  bool stream_ = false;
  std::vector<char> buffer_;
  bool committed_ = false;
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

// The frames of one run: written into a temporary folder inside `dir`, and
// swapped in for the old set (the names IsFrameName knows) at the commit.
class TFrameSet {
 public:
  // Makes `dir` if needed (`made` says so), locks it, clears a killed run's
  // leftovers in it and makes the temporary folder.
  TFrameSet(const std::string& dir, bool& made);
  ~TFrameSet();  // removes the temporary folder unless committed
  TFrameSet(const TFrameSet&) = delete;
  TFrameSet& operator=(const TFrameSet&) = delete;

  // One whole file of the set, `name` inside the folder.
  void WriteFile(const std::string& name, const void* data, size_t size);
  // frames.jsonl, written as it grows.
  void AppendJsonl(const std::string& text);
  void Close();
  void Replace(TCommitLog& log);
  void Discard();

 private:
  void FlushJsonl();

  std::string dir_, temp_;
  std::unique_ptr<TFolderLock> lock_;
  std::vector<std::string> names_;  // written, in order
  int jsonl_fd_ = -1;
  std::string jsonl_;
  bool committed_ = false;
};

// Everything one run writes, committed together at the end: all of it, or
// nothing and every old file as it was.
class TRunOutputs {
 public:
  ~TRunOutputs();  // abandons what was not committed
  TOutputFile& Add(const std::string& final_path);
  TFrameSet& AddFrames(const std::string& dir);
  // Copies the outputs that are streams into them (a slow reader may keep
  // this waiting; a stop signal still ends it).
  void CommitStreams();
  // Renames every file into place, or none: a failing rename puts back
  // everything renamed before it.
  void CommitAll();
  // Removes every temporary and the folders this run made.
  void Abandon();
  // Whether an output is this program's standard output.
  bool WritesStandardOutput() const { return to_stdout_; }

 private:
  std::vector<std::unique_ptr<TOutputFile>> files_;
  std::unique_ptr<TFrameSet> frames_;
  std::string made_folder_;
  bool to_stdout_ = false;
  bool done_ = false;
};
