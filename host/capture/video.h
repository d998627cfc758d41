#pragma once
// Video out through ffmpeg: raw 320x240 RGB pages into one ffmpeg, scaled up
// with sharp pixels and encoded to H.264; the show's samples into another,
// encoded at the same time; then both streams copied into one MP4 or
// Matroska file.
//
// Every path ffmpeg sees is one of our temporaries with its "file:" prefix,
// so that no name can be taken as an option or a protocol. A pipe that
// ffmpeg stops reading is noticed (its exit at once, a stall after a while),
// a stop signal is honoured while waiting, and the finished file is probed
// for its streams before the run counts as a success.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TOutputFile;
class TRunOutputs;

// Whether ffmpeg and ffprobe can be started; the message names them when not.
bool FindFfmpeg(std::string& error);

struct TVideoSettings {
  int Fps = 60;
  int Scale = 4;
  bool FullChroma = false;           // 4:4:4 (Matroska) or 4:2:0 (MP4)
  std::string Preset = "veryfast";   // x264's speed against size
  // Without sound the pictures go straight into the video (for measuring
  // the picture encoder alone).
  bool WithSound = true;
  // How long ffmpeg may take nothing before it counts as stalled.
  std::chrono::milliseconds Stall{std::chrono::seconds(60)};
};

// One ffmpeg (or ffprobe) run, in its own process group so that a terminal's
// Ctrl+C reaches only us; ended with us when we stop early.
class TChild {
 public:
  // `feed`: a pipe to its standard input; otherwise it reads /dev/null.
  // `what` names its job in messages.
  // `read_output`: its standard output is kept (see Output()).
  TChild(const std::vector<std::string>& args, bool feed, std::string what,
         std::chrono::milliseconds stall, bool read_output = false);
  ~TChild();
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

  pid_t pid_ = -1;
  int pipe_ = -1;
  int out_ = -1;
  std::string output_;
  std::string name_, what_;
  std::chrono::milliseconds stall_;
};

class TVideoWriter {
 public:
  // Starts both encoders writing temporaries beside `path`, which is added
  // to `outputs`. Throws TCaptureError with a message for the user.
  TVideoWriter(const std::string& path, TRunOutputs& outputs, const TVideoSettings& settings);
  ~TVideoWriter();

  void WriteFrame(const uint8_t* rgb);                   // 320x240x3
  void WriteSound(const int16_t* stereo, size_t frames);  // 48 kHz
  // Ends both encoders, copies their streams into the video's temporary and
  // checks that it holds a video and a sound stream.
  void Finish();

 private:
  std::string path_;
  TVideoSettings settings_;
  TOutputFile* out_;
  std::unique_ptr<TOutputFile> pictures_file_, sound_file_;
  std::unique_ptr<TChild> pictures_, sound_;
};

// ffmpeg's command lines (exposed for tests): the pictures from standard
// input into `out` (in ffmpeg's container `format`), the sound likewise
// into Matroska, and both into `out`.
std::vector<std::string> PictureArguments(const std::string& out, const std::string& format,
                                          const TVideoSettings& settings);
std::vector<std::string> SoundArguments(const std::string& out, bool flac);
std::vector<std::string> MuxArguments(const std::string& pictures, const std::string& sound,
                                      const std::string& out, bool mp4);

// Whether a video file name has a container we write: .mp4 or .mkv.
bool IsVideoName(const std::string& path);
// Whether that container gets full 4:4:4 chroma (Matroska) or the 4:2:0
// that every player decodes (MP4).
bool FullChromaFor(const std::string& path);
// Whether `scale` is offered: the scales at which every pixel of the video
// decodes within a few levels of the page (4 and 8; see PictureArguments).
bool ScaleOffered(int scale);
