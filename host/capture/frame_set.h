#pragma once
// The frames of one run: a folder of their own, whole or untouched through
// a kill at any moment.
//
// The frames' folder DIR holds the frames and frames.jsonl alone. A run
// builds its set in a new folder beside DIR, P/.nulvane-capture-XXXXXX.part
// (P being DIR's parent), locked (flock) from before it holds anything, and
// swaps it in for DIR in one rename (RENAME_EXCHANGE) once it is complete
// and on disk; the old set, now under the temporary name, is then removed.
// Each folder carries a marker, .nulvane-capture-set, saying what it is: "new
// NAME" in a set being built for P/NAME, "old NAME" written into DIR just
// before the swap. A run that finds such a folder unlocked (its run died:
// SIGKILL, a power cut) resolves it by its marker: a new set that never got
// in is removed, an old set is removed once P/NAME holds its replacement,
// and put back as P/NAME if nothing is there; nothing else is touched.

#include <memory>
#include <string>
#include <vector>

struct TCommitLog;

// Called between the steps of a commit of frames (tests stop it there).
extern void (*FramesCommitStep)();

// Resolves `path`, one of our temporary folders, if the run that made it
// has gone; a live run's is left alone.
void ResolveLeftoverSet(const std::string& path);

// An exclusive lock on a folder for as long as this lives; throws
// TCaptureError naming the folder when another run holds it.
class TFolderLock {
 public:
  explicit TFolderLock(const std::string& folder);
  ~TFolderLock();
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

class TFrameSet {
 public:
  // Resolves what killed runs left beside `dir`, makes it (and the folders
  // above it) if needed, listing in `made` those it made (the outermost
  // first), locks it, checks that it holds frames alone and makes the new
  // set's folder. Throws TCaptureError.
  TFrameSet(const std::string& dir, std::vector<std::string>& made);
  ~TFrameSet();  // removes the new set unless it was committed
  TFrameSet(const TFrameSet&) = delete;
  TFrameSet& operator=(const TFrameSet&) = delete;

  // One whole file of the set, `name` inside the folder.
  void WriteFile(const std::string& name, const void* data, size_t size);
  // frames.jsonl, written as it grows.
  void AppendJsonl(const std::string& text);
  void Close();
  // Swaps the new set in; the old one is removed by `log`'s cleaning up.
  void Replace(TCommitLog& log);
  void Discard();

 private:
  void FlushJsonl();
  void CheckHoldsOnlyFrames() const;
  void MakeSetFolder();
  void PrepareSwap();
  void Swap();
  [[noreturn]] void Fail(int error) const;

  std::string user_;          // as the user named it, for messages
  std::string dir_, parent_;  // DIR as it is swapped, and the folder it is in
  std::string name_;          // DIR's own name in its parent
  std::string temp_;          // the new set until the swap, then the old one
  std::unique_ptr<TFolderLock> lock_;  // DIR's folder (after the swap, the old set's)
  int temp_fd_ = -1;          // the new set's folder, locked
  int jsonl_fd_ = -1;
  std::string jsonl_;
  bool committed_ = false;
};
