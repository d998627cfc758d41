#include "host/capture/video.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Runs ffmpeg with these arguments, no shell in between; `stdin_fd` becomes
// its standard input when not -1. Returns the child's pid.
pid_t Spawn(const std::vector<std::string>& args, int stdin_fd, int close_fd,
            bool silent = false) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  if (close_fd >= 0) posix_spawn_file_actions_addclose(&actions, close_fd);
  if (silent) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (rc == ENOENT)
      throw std::runtime_error("ffmpeg was not found; install it (Debian package 'ffmpeg')");
    throw std::runtime_error(std::string("cannot start ffmpeg: ") + std::strerror(rc));
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace

void EnsureWritable(const std::string& path) {
  const int probe = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  if (probe < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  ::close(probe);
}

bool FindFfmpeg(std::string& error) {
  try {
    const pid_t pid = Spawn({"ffmpeg", "-version"}, -1, -1, true);
    if (Wait(pid) == 0) return true;
    error = "ffmpeg does not run ('ffmpeg -version' failed)";
  } catch (const std::exception& e) {
    error = e.what();
  }
  return false;
}

bool IsVideoName(const std::string& path) {
  return EndsWith(path, ".mp4") || EndsWith(path, ".mkv");
}

bool FullChromaFor(const std::string& path) { return EndsWith(path, ".mkv"); }

std::vector<std::string> EncoderArguments(const std::string& path, int fps, int scale,
                                          bool full_chroma) {
  // Sharp pixels: every pixel becomes a scale x scale block before the
  // encoder sees it, with no filtering. MP4 gets 4:2:0 chroma, which every
  // player decodes (at 2x and more a pixel's colour still covers whole
  // chroma blocks); Matroska keeps full 4:4:4 chroma.
  return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
          "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "320x240",
          "-framerate", std::to_string(fps), "-i", "pipe:0",
          "-vf", "scale=iw*" + std::to_string(scale) + ":ih*" + std::to_string(scale) +
                     ":flags=neighbor,setsar=1",
          "-c:v", "libx264", "-preset", "veryfast", "-tune", "animation", "-crf", "14",
          "-pix_fmt", full_chroma ? "yuv444p" : "yuv420p",
          "-r", std::to_string(fps), path};
}

TVideoEncoder::TVideoEncoder(const std::string& path, int fps, int scale, bool full_chroma)
    : path_(path) {
  EnsureWritable(path);
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  try {
    pid_ = Spawn(EncoderArguments(path, fps, scale, full_chroma), fds[0], fds[1]);
  } catch (...) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw;
  }
  ::close(fds[0]);
  pipe_ = fds[1];
}

TVideoEncoder::~TVideoEncoder() {
  if (pipe_ >= 0) ::close(pipe_);
  if (pid_ > 0) Wait(pid_);
}

void TVideoEncoder::WriteFrame(const uint8_t* rgb) {
  size_t left = 320 * 240 * 3;
  while (left > 0) {
    const ssize_t n = ::write(pipe_, rgb, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("ffmpeg stopped taking frames for " + path_);
    rgb += n;
    left -= static_cast<size_t>(n);
  }
}

void TVideoEncoder::Finish() {
  ::close(pipe_);
  pipe_ = -1;
  const int status = Wait(pid_);
  pid_ = -1;
  if (status != 0)
    throw std::runtime_error("ffmpeg failed (status " + std::to_string(status) + ") writing " +
                             path_);
}

void MuxVideoAndSound(const std::string& video, const std::string& wav, const std::string& out) {
  const pid_t pid = Spawn({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", video,
                           "-i", wav, "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a",
                           EndsWith(out, ".mkv") ? "flac" : "aac", "-b:a", "192k",
                           "-movflags", "+faststart", out},
                          -1, -1);
  if (Wait(pid) != 0) throw std::runtime_error("ffmpeg failed putting the sound into " + out);
}
