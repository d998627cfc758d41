#pragma once
// One program run beside the capture (ffmpeg, ffprobe): started without a
// shell in a process group of its own, so that a terminal's Ctrl+C reaches
// only us, fed through a pipe, waited for while a stop signal is honoured,
// and given up on when it makes no progress for too long.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class TChild {
 public:
  // `feed`: a pipe to its standard input; otherwise it reads /dev/null.
  // `what` names its job in messages ("making the sound of show.mp4").
  // `read_output`: its standard output is kept (see Output()).
  // Throws TCaptureError when it cannot be started.
  TChild(const std::vector<std::string>& args, bool feed, std::string what,
         std::chrono::milliseconds stall, bool read_output = false);
  ~TChild();  // kills it (and its group) if it still runs
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  // Writes to its standard input, waiting a bounded time for room.
  void Feed(const void* data, size_t size);
  // Closes its input and waits for it to exit, for as long as `watch` (a
  // file it writes) keeps growing or it keeps printing; throws unless it
  // exits with status 0.
  void Finish(const std::string& watch);
  const std::string& Output() const { return output_; }

 private:
  void Kill();
  // Whether it has exited; throws the failure if so.
  bool Exited(bool expected);
  // Throws when nothing has moved since `progress` for longer than allowed;
  // `doing` says what it failed to do ("took nothing").
  void CheckStall(std::chrono::steady_clock::time_point progress, const char* doing) const;

  pid_t pid_ = -1;
  int pipe_ = -1;
  int out_ = -1;
  int err_ = -1;  // its standard error, kept in memory
  std::string output_;
  std::string name_, what_;
  std::chrono::milliseconds stall_;
};

// Runs `program -version` silently: whether it starts and succeeds. The
// message names the program when not.
bool ProgramRuns(const char* program, std::string& error);
