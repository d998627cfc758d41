#pragma once
// Video out through ffmpeg: raw 320x240 RGB pages into its standard input,
// scaled up with sharp pixels and encoded to H.264 in MP4 or Matroska.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Makes sure `path` can be created, so that a run fails before the show
// rather than after it. Throws std::runtime_error naming the file.
void EnsureWritable(const std::string& path);

// Whether ffmpeg can be started; the message names it when not.
bool FindFfmpeg(std::string& error);

class TVideoEncoder {
 public:
  // Starts ffmpeg writing the pictures to `path` (Matroska), with 4:4:4
  // chroma or 4:2:0. Throws std::runtime_error with a message for the user.
  TVideoEncoder(const std::string& path, int fps, int scale, bool full_chroma);
  ~TVideoEncoder();
  TVideoEncoder(const TVideoEncoder&) = delete;
  TVideoEncoder& operator=(const TVideoEncoder&) = delete;

  void WriteFrame(const uint8_t* rgb);  // 320x240x3
  // Closes the stream and waits for ffmpeg; throws if it failed.
  void Finish();

 private:
  pid_t pid_ = -1;
  int pipe_ = -1;
  std::string path_;
};

// Puts the sound of `wav` beside the pictures of `video` into `out`, the
// pictures copied as they are.
void MuxVideoAndSound(const std::string& video, const std::string& wav, const std::string& out);

// ffmpeg's command line for the pictures (exposed for tests).
std::vector<std::string> EncoderArguments(const std::string& path, int fps, int scale,
                                          bool full_chroma);

// Whether a video file name has a container we write: .mp4 or .mkv.
bool IsVideoName(const std::string& path);
// Whether that container gets full 4:4:4 chroma (Matroska) or the 4:2:0
// that every player decodes (MP4).
bool FullChromaFor(const std::string& path);
