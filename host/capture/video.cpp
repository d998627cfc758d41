#include "host/capture/video.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "host/capture/output_file.h"
#include "host/capture/stop.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTickMs = 100;  // how often a wait looks at signals and the child

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string FileUrl(const std::string& path) { return "file:" + path; }

// Runs a program with these arguments, no shell in between, in a process
// group of its own, with default signal handling and an empty signal mask.
pid_t Spawn(const std::vector<std::string>& args, int stdin_fd, int stdout_fd, bool silent) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  if (silent) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0].c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (rc == ENOENT)
      throw TCaptureError(args[0] + " was not found; install it (Debian package 'ffmpeg')");
    throw TCaptureError("cannot start " + args[0] + ": " + std::strerror(rc));
  }
  return pid;
}

std::string Describe(int status) {
  if (WIFEXITED(status)) return "status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by signal ") + strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

long long FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

}  // namespace

bool FindFfmpeg(std::string& error) {
  for (const char* program : {"ffmpeg", "ffprobe"}) {
    try {
      const pid_t pid = Spawn({program, "-version"}, -1, -1, true);
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = std::string(program) + " does not run ('" + program + " -version' failed)";
        return false;
      }
    } catch (const std::exception& e) {
      error = e.what();
      return false;
    }
  }
  return true;
}

TChild::TChild(const std::vector<std::string>& args, bool feed, std::string what,
               std::chrono::milliseconds stall, bool read_output)
    : name_(args[0]), what_(std::move(what)), stall_(stall) {
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (feed && ::pipe2(in, O_CLOEXEC) != 0) throw TCaptureError(std::string("pipe: ") + std::strerror(errno));
  if (read_output && ::pipe2(out, O_CLOEXEC) != 0) {
    const int error = errno;
    if (feed) ::close(in[0]), ::close(in[1]);
    throw TCaptureError(std::string("pipe: ") + std::strerror(error));
  }
  try {
    pid_ = Spawn(args, in[0], out[1], false);
  } catch (...) {
    for (int fd : {in[0], in[1], out[0], out[1]})
      if (fd >= 0) ::close(fd);
    throw;
  }
  if (feed) {
    ::close(in[0]);
    pipe_ = in[1];
    // A whole page or more in the pipe lets ffmpeg and the show overlap.
    ::fcntl(pipe_, F_SETPIPE_SZ, 1 << 20);
    ::fcntl(pipe_, F_SETFL, O_NONBLOCK);
  }
  if (read_output) {
    ::close(out[1]);
    out_ = out[0];
  }
}

TChild::~TChild() {
  if (pipe_ >= 0) ::close(pipe_);
  if (out_ >= 0) ::close(out_);
  Kill();
}

void TChild::Kill() {
  if (pid_ <= 0) return;
  // What it was making is thrown away: no need to let it finish, and its
  // group takes any program a wrapper script started with it.
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

bool TChild::Exited(bool expected) {
  int status = 0;
  if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return false;
  pid_ = -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw TCaptureError(name_ + " failed (" + Describe(status) + ") " + what_);
  if (!expected) throw TCaptureError(name_ + " ended early " + what_);
  return true;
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
        Exited(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs / 2));
      }
      throw TCaptureError(name_ + " stopped reading " + what_ + ": " + std::strerror(error));
    }
    pollfd p{pipe_, POLLOUT, 0};
    ::poll(&p, 1, kTickMs);
    ThrowIfStopped();
    Exited(false);
    if (Clock::now() - progress > stall_)
      throw TCaptureError(name_ + " took nothing for " +
                          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(stall_).count()) +
                          " s " + what_ + "; it was stopped");
  }
}

void TChild::Finish(const std::string& watch) {
  if (pipe_ >= 0) ::close(pipe_);
  pipe_ = -1;
  auto progress = Clock::now();
  long long size = watch.empty() ? -1 : FileSize(watch);
  while (!Exited(true)) {
    if (out_ >= 0) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, kTickMs) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n > 0) {
          output_.append(buffer, static_cast<size_t>(n));
          progress = Clock::now();
        } else if (n == 0) {
          ::close(out_);
          out_ = -1;
        }
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
    }
    ThrowIfStopped();
    if (!watch.empty()) {
      const long long now = FileSize(watch);
      if (now != size) progress = Clock::now();
      size = now;
    }
    if (Clock::now() - progress > stall_)
      throw TCaptureError(name_ + " made no progress for " +
                          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(stall_).count()) +
                          " s " + what_ + "; it was stopped");
  }
  if (out_ >= 0) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(out_, buffer, sizeof buffer)) > 0;) output_.append(buffer, n);
  }
}

bool IsVideoName(const std::string& path) {
  return EndsWith(path, ".mp4") || EndsWith(path, ".mkv");
}

bool FullChromaFor(const std::string& path) { return EndsWith(path, ".mkv"); }

bool ScaleOffered(int scale) { return scale == 4 || scale == 8; }

namespace {

std::vector<std::string> Ffmpeg() {
  return {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
}

}  // namespace

std::vector<std::string> PictureArguments(const std::string& out, const std::string& format,
                                          const TVideoSettings& s) {
  // Sharp pixels: every pixel becomes a scale x scale block before the
  // encoder sees it, with no filtering. At 4x and 8x a pixel covers whole
  // 2x2 chroma blocks (MP4's 4:2:0, which every player decodes) and whole
  // 4x4 or 8x8 transform blocks, so no block mixes two pixels' colours; the
  // low CRF then keeps every decoded pixel within a few levels of the page.
  // Matroska keeps full 4:4:4 chroma. The matrix is BT.601 (swscale's), and
  // the file says so, so that players do not take it for HD's BT.709.
  std::vector<std::string> a = Ffmpeg();
  const std::string scale = std::to_string(s.Scale), fps = std::to_string(s.Fps);
  a.insert(a.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "320x240", "-framerate", fps,
                     "-i", "pipe:0", "-vf",
                     "scale=iw*" + scale + ":ih*" + scale + ":flags=neighbor,setsar=1",
                     "-c:v", "libx264", "-preset", s.Preset, "-tune", "animation", "-crf", "4",
                     "-pix_fmt", s.FullChroma ? "yuv444p" : "yuv420p", "-colorspace", "smpte170m",
                     "-color_primaries", "smpte170m", "-color_trc", "smpte170m",
                     "-color_range", "tv", "-r", fps,
                     "-f", format, out});
  return a;
}

std::vector<std::string> SoundArguments(const std::string& out, bool flac) {
  std::vector<std::string> a = Ffmpeg();
  a.insert(a.end(), {"-f", "s16le", "-ar", "48000", "-ac", "2", "-i", "pipe:0", "-c:a"});
  if (flac)
    a.push_back("flac");
  else
    a.insert(a.end(), {"aac", "-b:a", "192k"});
  a.insert(a.end(), {"-f", "matroska", out});
  return a;
}

std::vector<std::string> MuxArguments(const std::string& pictures, const std::string& sound,
                                      const std::string& out, bool mp4) {
  std::vector<std::string> a = Ffmpeg();
  a.insert(a.end(), {"-i", pictures, "-i", sound, "-map", "0:v", "-map", "1:a", "-c", "copy"});
  if (mp4)
    a.insert(a.end(), {"-movflags", "+faststart", "-f", "mp4"});
  else
    a.insert(a.end(), {"-f", "matroska"});
  a.push_back(out);
  return a;
}

TVideoWriter::TVideoWriter(const std::string& path, TRunOutputs& outputs,
                           const TVideoSettings& settings)
    : path_(path), settings_(settings), out_(&outputs.Add(path)) {
  if (!settings.WithSound) {
    pictures_ = std::make_unique<TChild>(
        PictureArguments(FileUrl(out_->TempPath()), FullChromaFor(path) ? "matroska" : "mp4",
                         settings),
        true, "making the pictures of " + path, settings.Stall);
    return;
  }
  pictures_file_ = std::make_unique<TOutputFile>(path);
  sound_file_ = std::make_unique<TOutputFile>(path);
  pictures_ = std::make_unique<TChild>(
      PictureArguments(FileUrl(pictures_file_->TempPath()), "matroska", settings), true,
      "making the pictures of " + path, settings.Stall);
  sound_ = std::make_unique<TChild>(
      SoundArguments(FileUrl(sound_file_->TempPath()), settings.FullChroma), true,
      "making the sound of " + path, settings.Stall);
}

TVideoWriter::~TVideoWriter() = default;

void TVideoWriter::WriteFrame(const uint8_t* rgb) { pictures_->Feed(rgb, 320 * 240 * 3); }

void TVideoWriter::WriteSound(const int16_t* stereo, size_t frames) {
  if (!sound_) return;
  // The samples are little-endian on every machine this builds for.
  sound_->Feed(stereo, frames * 4);
}

void TVideoWriter::Finish() {
  if (settings_.WithSound) {
    pictures_->Finish(pictures_file_->TempPath());
    sound_->Finish(sound_file_->TempPath());
    TChild mux(MuxArguments(FileUrl(pictures_file_->TempPath()),
                            FileUrl(sound_file_->TempPath()), FileUrl(out_->TempPath()),
                            !FullChromaFor(path_)),
               false, "putting the pictures and the sound into " + path_, settings_.Stall);
    mux.Finish(out_->TempPath());
    pictures_file_.reset();
    sound_file_.reset();
  } else {
    pictures_->Finish(out_->TempPath());
  }
  if (FileSize(out_->TempPath()) <= 0) throw TCaptureError("ffmpeg wrote nothing into " + path_);
  TChild probe({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                FileUrl(out_->TempPath())},
               false, "checking " + path_, settings_.Stall, true);
  probe.Finish("");
  std::string streams = probe.Output();
  for (char& c : streams)
    if (c == '\n') c = ' ';
  if (streams.find("video") == std::string::npos ||
      (settings_.WithSound && streams.find("audio") == std::string::npos))
    throw TCaptureError("ffmpeg did not write a video with its sound into " + path_ +
                        " (its streams: " + (streams.empty() ? "none" : streams) + ")");
}
