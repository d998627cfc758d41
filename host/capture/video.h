#pragma once
// Video out through ffmpeg: raw 320x240 RGB pages into one ffmpeg, scaled up
// with sharp pixels and encoded to H.264; the show's samples into another,
// encoded at the same time; then both streams copied into one MP4 or
// Matroska file.
//
// Every path ffmpeg sees is one of our temporaries with its "file:" prefix,
// so that no name can be taken as an option or a protocol. Each ffmpeg is a
// TChild (child_process.h): a pipe that it stops reading is noticed, a stop
// signal is honoured while waiting, and the finished file is probed for its
// streams before the run counts as a success.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/capture/child_process.h"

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
// How far a decoded pixel of each container can be from the page, in levels
// of 255, as measured over every page of a whole show at scale 4 (seed 7):
// the worst are a few pixels at the edges of wipes and dissolves, where
// the encoder's quantisation shows; all but about one sample in ten million
// are within 10.
inline constexpr int kMp4WorstLevels = 16;
inline constexpr int kMkvWorstLevels = 29;

// Whether `scale` is offered: the scales at which every pixel of the video
// decodes within a few levels of the page (4 and 8; see PictureArguments).
bool ScaleOffered(int scale);
