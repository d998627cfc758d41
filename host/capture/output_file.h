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
// The frames are a folder of their own, swapped in whole (frame_set.h).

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

// Removes the temporaries in `folder` whose writers have gone, and resolves
// the temporary folders of frames whose runs have gone (frame_set.h).
void ClearLeftovers(const std::string& folder);

// A name for a temporary of ours in `folder`, not yet taken when made.
std::string TemporaryNameIn(const std::string& folder);

// Writes all of `data` to `fd`, throwing "cannot write PATH: reason"; a stop
// signal ends a write that waits.
void WriteAllTo(int fd, const char* data, size_t size, const std::string& path);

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
  std::string KeepOldAside(TCommitLog& log);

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

// Everything one run writes, committed together at the end: all of it, or
// nothing and every old file as it was.
class TFrameSet;

class TRunOutputs {
 public:
  TRunOutputs();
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
  void RemoveMadeFolders();

  std::vector<std::unique_ptr<TOutputFile>> files_;
  std::unique_ptr<TFrameSet> frames_;
  std::vector<std::string> made_folders_;  // for the frames, the outermost first
  bool to_stdout_ = false;
  bool done_ = false;
};
