#include "host/capture/video.h"

#include <sys/stat.h>

#include "host/capture/output_file.h"
#include "support/output_target.h"

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string FileUrl(const std::string& path) { return "file:" + path; }

long long FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

}  // namespace

bool FindFfmpeg(std::string& error) {
  for (const char* program : {"ffmpeg", "ffprobe"})
    if (!ProgramRuns(program, error)) return false;
  return true;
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
  // AAC goes into MP4, whose edit list keeps the encoder's priming (1024
  // samples of delay) out of the sound; Matroska would lose it, and the
  // copy would then play the whole track 21 ms late. FLAC has no delay.
  std::vector<std::string> a = Ffmpeg();
  a.insert(a.end(), {"-f", "s16le", "-ar", "48000", "-ac", "2", "-i", "pipe:0", "-c:a"});
  if (flac)
    a.push_back("flac");
  else
    a.insert(a.end(), {"aac", "-b:a", "192k"});
  a.insert(a.end(), {"-f", flac ? "matroska" : "mp4", out});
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
        true, "making the pictures of " + QuotePath(path), settings.Stall);
    return;
  }
  pictures_file_ = std::make_unique<TOutputFile>(TOutputFile::Scratch{}, out_->TempFolder());
  sound_file_ = std::make_unique<TOutputFile>(TOutputFile::Scratch{}, out_->TempFolder());
  // The pictures keep their own container until the copy: Matroska's
  // millisecond timestamps would make an MP4's frames alternate between two
  // durations instead of all lasting 1/fps.
  pictures_ = std::make_unique<TChild>(
      PictureArguments(FileUrl(pictures_file_->TempPath()),
                       settings.FullChroma ? "matroska" : "mp4", settings),
      true,
      "making the pictures of " + QuotePath(path), settings.Stall);
  sound_ = std::make_unique<TChild>(
      SoundArguments(FileUrl(sound_file_->TempPath()), settings.FullChroma), true,
      "making the sound of " + QuotePath(path), settings.Stall);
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
               false, "putting the pictures and the sound into " + QuotePath(path_), settings_.Stall);
    mux.Finish(out_->TempPath());
    pictures_file_.reset();
    sound_file_.reset();
  } else {
    pictures_->Finish(out_->TempPath());
  }
  if (FileSize(out_->TempPath()) <= 0) throw TCaptureError("ffmpeg wrote nothing into " + QuotePath(path_));
  TChild probe({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                FileUrl(out_->TempPath())},
               false, "checking " + QuotePath(path_), settings_.Stall, true);
  probe.Finish("");
  std::string streams = probe.Output();
  for (char& c : streams)
    if (c == '\n') c = ' ';
  if (streams.find("video") == std::string::npos ||
      (settings_.WithSound && streams.find("audio") == std::string::npos))
    throw TCaptureError("ffmpeg did not write a video with its sound into " + QuotePath(path_) +
                        " (its streams: " + (streams.empty() ? "none" : streams) + ")");
}
