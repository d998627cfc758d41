/*
 * Runs helper programs as child processes and carries data to and from them. A TChild starts its
 * program in the constructor; the caller then feeds it as often as needed, finishes it, and reads
 * the output after that. Feed and Finish wait in short ticks and at each one look for a stop
 * signal, the child's end and a stall, so that a full pipe cannot hide them. pid_ is positive
 * while there is a child to wait for and -1 once it has been reaped, which keeps the destructor
 * from killing an unrelated process.
 */
#include "host/capture/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "host/capture/output_file.h"
#include "host/capture/stop.h"

// Handed to posix_spawnp, so the child inherits our environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTickMs = 100;  // how often a wait looks at signals and the child

// Runs a program with these arguments, no shell in between, in a process
// group of its own, with default signal handling and an empty signal mask.
pid_t Spawn(const std::vector<std::string>& args, int stdin_fd, int stdout_fd, bool silent,
            int stderr_fd = -1) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 stay open across exec, while TChild's pipe ends are close-on-exec and
  // vanish in the child.
  if (stdin_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
  // The actions run in order, so these opens replace whatever the lines above put on 1 and 2.
  if (silent) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // exec resets caught signals by itself, but an ignored signal stays ignored and a blocked one
  // blocked; both are undone here.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 means a new group numbered like the child's pid, which the negative pid in Kill relies
  // on. Each attribute set here takes effect only through its flag below.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0].c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawnp returns the error number, so errno is not consulted.
  if (rc != 0) {
    if (rc == ENOENT)
      throw TCaptureError(args[0] + " was not found; install it (Debian package 'ffmpeg')");
    throw TCaptureError("cannot start " + args[0] + ": " + std::strerror(rc));
  }
  return pid;
}

// Blocks until the child ends. A signal handler can interrupt waitpid, and giving up then would
// leave the child unreaped and `status` unset.
void WaitFor(pid_t pid, int& status) {
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string Describe(int status) {
  if (WIFEXITED(status)) return "status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by signal ") + strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// The last line a program wrote into `fd` (a file from its start), without
// ffmpeg's "[muxer @ 0x...] " and with anything unprintable as '?'; "" if none.
std::string LastLine(int fd) {
  constexpr size_t kTail = 4096;
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) return "";
  // Only the tail is read: of 5000 bytes, those from 904 on.
  const off_t from = st.st_size > static_cast<off_t>(kTail) ? st.st_size - kTail : 0;
  std::string text(static_cast<size_t>(st.st_size - from), '\0');
  // The child's descriptor is a duplicate of this one and shares its file offset. pread leaves
  // that offset alone, where a seek would move the place of later writes.
  const ssize_t n = ::pread(fd, text.data(), text.size(), from);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  std::string line = text.substr(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
  if (line.size() > 2 && line[0] == '[' && line.find("] ") != std::string::npos)
    line.erase(0, line.find("] ") + 2);
  // The cast lets bytes from 0x80 up pass, so UTF-8 text is kept.
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  constexpr size_t kMost = 200;
  if (line.size() > kMost) line = line.substr(0, kMost) + "...";
  return line;
}

// A missing file gives -1 and an empty one 0, so Finish sees the file's creation as progress.
long long FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

}  // namespace

bool ProgramRuns(const char* program, std::string& error) {
  try {
    const pid_t pid = Spawn({program, "-version"}, -1, -1, true);
    int status = 0;
    WaitFor(pid, status);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      error = std::string(program) + " does not run ('" + program + " -version' failed)";
      return false;
    }
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

TChild::TChild(const std::vector<std::string>& args, bool feed, std::string what,
               std::chrono::milliseconds stall, bool read_output)
    : name_(args[0]), what_(std::move(what)), stall_(stall) {
  // -1 marks an end that is not wanted, and Spawn reads it that way.
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  // Close-on-exec matters: a child that inherited the write end of its own input pipe would never
  // see its input end.
  if (feed && ::pipe2(in, O_CLOEXEC) != 0) throw TCaptureError(std::string("pipe: ") + std::strerror(errno));
  if (read_output && ::pipe2(out, O_CLOEXEC) != 0) {
    // Saved first, because the closes may change errno.
    const int error = errno;
    if (feed) ::close(in[0]), ::close(in[1]);
    throw TCaptureError(std::string("pipe: ") + std::strerror(error));
  }
  // What it says on standard error goes into memory, not a disk that may
  // be full, and into the message if it fails.
  err_ = ::memfd_create("stderr", MFD_CLOEXEC);
  try {
    pid_ = Spawn(args, in[0], out[1], false, err_);
  } catch (...) {
    // No destructor runs for a constructor that throws, so the descriptors are closed by hand.
    if (err_ >= 0) ::close(err_);
    err_ = -1;
    for (int fd : {in[0], in[1], out[0], out[1]})
      if (fd >= 0) ::close(fd);
    throw;
  }
  // Our copy of the read end has to go, or writes after the child's death would fill the pipe
  // instead of failing. In non-blocking mode a full pipe gives EAGAIN, so Feed keeps control.
  if (feed) {
    ::close(in[0]);
    pipe_ = in[1];
    // A whole page or more in the pipe lets ffmpeg and the show overlap.
    ::fcntl(pipe_, F_SETPIPE_SZ, 1 << 20);
    ::fcntl(pipe_, F_SETFL, O_NONBLOCK);
  }
  // As long as we held the write end too, reading would never report the end of the output.
  if (read_output) {
    ::close(out[1]);
    out_ = out[0];
  }
}

TChild::~TChild() {
  if (pipe_ >= 0) ::close(pipe_);
  if (out_ >= 0) ::close(out_);
  Kill();
  if (err_ >= 0) ::close(err_);
}

void TChild::Kill() {
  // With pid_ at -1 the call below would signal process 1.
  if (pid_ <= 0) return;
  // What it was making is thrown away: no need to let it finish, and its
  // group takes any program a wrapper script started with it.
  ::kill(-pid_, SIGKILL);
  int status = 0;
  WaitFor(pid_, status);
  pid_ = -1;
}

bool TChild::Exited(bool expected) {
  int status = 0;
  if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return false;
  // Cleared before anything is thrown, since the number may be reused once the child is reaped.
  pid_ = -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string reason = LastLine(err_);
    throw TCaptureError(name_ + " failed (" + Describe(status) + ") " + what_ +
                        (reason.empty() ? "" : ": " + reason));
  }
  // Even status 0 is a failure while Feed still has data to give.
  if (!expected) throw TCaptureError(name_ + " ended early " + what_);
  return true;
}

// Throwing does not itself end the child; the destructor does, when the TChild goes away.
void TChild::CheckStall(Clock::time_point progress, const char* doing) const {
  if (Clock::now() - progress <= stall_) return;
  throw TCaptureError(name_ + " " + doing + " for " +
                      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(stall_).count()) +
                      " s " + what_ + "; it was stopped");
}

void TChild::Feed(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  auto progress = Clock::now();
  while (size > 0) {
    const ssize_t n = ::write(pipe_, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<size_t>(n);
      progress = Clock::now();
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      const int error = errno;
      // Its reader has gone: say how it ended if it has.
      for (int i = 0; i < 20 && pid_ > 0; ++i) {
        // Throws whether the child failed or ended with 0, so the loop goes on only while it still
        // runs: 20 rounds of 50 ms, about a second, to get the better message.
        Exited(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs / 2));
      }
      throw TCaptureError(name_ + " stopped reading " + what_ + ": " + std::strerror(error));
    }
    pollfd p{pipe_, POLLOUT, 0};
    ::poll(&p, 1, kTickMs);
    ThrowIfStopped();
    Exited(false);
    CheckStall(progress, "took nothing");
  }
}

void TChild::Finish(const std::string& watch) {
  // This is the end of file the child waits for, so it has to come before the wait.
  if (pipe_ >= 0) ::close(pipe_);
  pipe_ = -1;
  auto progress = Clock::now();
  long long size = watch.empty() ? -1 : FileSize(watch);
  while (!Exited(true)) {
    if (out_ >= 0) {
      pollfd p{out_, POLLIN, 0};
      // The poll doubles as the tick. Reading while waiting also keeps the child from blocking on
      // a full output pipe.
      if (::poll(&p, 1, kTickMs) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n > 0) {
          output_.append(buffer, static_cast<size_t>(n));
          progress = Clock::now();
        } else if (n == 0) {
          ::close(out_);
          // The end of its output is not yet its exit; -1 switches the loop to plain sleeping.
          out_ = -1;
        }
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
    }
    ThrowIfStopped();
    if (!watch.empty()) {
      const long long now = FileSize(watch);
      // Growth, shrinking and the file's first appearance all count as progress.
      if (now != size) progress = Clock::now();
      size = now;
    }
    CheckStall(progress, "made no progress");
  }
  // The loop ends at the exit without another read, so the last output may still be in the pipe.
  if (out_ >= 0) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(out_, buffer, sizeof buffer)) > 0;) output_.append(buffer, n);
  }
}
