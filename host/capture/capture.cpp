// One capture: the show on a headless machine whose clock moves 1/fps of a
// second at every presented page, with the pages and the music going to the
// outputs asked for, committed together once the show has ended well.
#include "host/capture/capture.h"

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "host/capture/music_track.h"
#include "host/capture/output_file.h"
#include "host/capture/page_sinks.h"
#include "host/capture/progress.h"
#include "host/capture/stop.h"
#include "host/capture/video.h"
#include "host/fm/audio_format.h"
#include "pc/machine.h"
#include "show/program.h"

namespace {

// Signals held off while the finished outputs are renamed into place.
class HoldStopSignals {
 public:
  // A blocked signal stays pending and arrives once the destructor restores the old mask, so a
  // Ctrl-C during the renames takes effect after them and not between two.
  HoldStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~HoldStopSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

uint32_t SecondsToCounts(double seconds) {
  return static_cast<uint32_t>(std::llround(seconds * pc::kTimerHz));
}

// The keystrokes of --key-at and the end of the range (--to), pressed once
// the show clock has passed their times.
class TKeySchedule {
 public:
  explicit TKeySchedule(const TCaptureOptions& o) {
    for (double s : o.KeyAtSeconds) due_.push_back(SecondsToCounts(s));
    if (o.ToSeconds) due_.push_back(SecondsToCounts(*o.ToSeconds));
    std::sort(due_.begin(), due_.end());
  }
  // Presses every key due by `show_counts`.
  void Deliver(uint32_t show_counts, pc::KeystrokeBuffer& keys) {
    for (; next_ < due_.size() && due_[next_] <= show_counts; ++next_) keys.Press(0x39, ' ');
  }

 private:
  std::vector<uint32_t> due_;
  size_t next_ = 0;
};

// Whether page `page`, on screen from show time page / fps, is in the
// written range, which starts at --from.
bool Written(uint64_t page, const TCaptureOptions& o) {
  return static_cast<double>(page) / o.Fps >= o.FromSeconds;
}

// The first page written: the first one up at or after --from.
uint64_t FirstWrittenPage(const TCaptureOptions& o) {
  auto page = static_cast<uint64_t>(std::ceil(o.FromSeconds * o.Fps));
  while (page > 0 && Written(page - 1, o)) --page;
  while (!Written(page, o)) ++page;
  return page;
}

bool WritesAnything(const TCaptureOptions& o) {
  return !o.FramesDir.empty() || !o.PagesJsonl.empty() || !o.ContactSheet.empty() ||
         !o.Video.empty() || !o.Wav.empty();
}

double SecondsToWrite(const TCaptureOptions& o) {
  return (o.ToSeconds ? *o.ToSeconds : kShowSeconds) - o.FromSeconds;
}

class TCaptureRun {
 public:
  explicit TCaptureRun(const TCaptureOptions& options)
      : o_(options),
        machine_(o_.MemoryBytes ? o_.MemoryBytes : pc::MemoryBudget::kDefaultBytes),
        clock_(o_.ClockStart),
        keys_(o_),
        progress_(WritesAnything(o_) && !o_.Quiet, SecondsToWrite(o_)) {
    machine_.clock = &clock_;
    machine_.music = &silence_;
    machine_.console = &console_;
    machine_.time_of_day = o_.Seed ? *o_.Seed : pc::TimeOfDayTicks();
  }

  // The whole run; throws TStopped or a failure to report.
  int Run() {
    OpenOutputs();
    const int status = PlayShow();
    if (status != 0) return KeepNothing(status);
    CommitOutputs();
    progress_.Done();
    return status;
  }

  // What a failed or stopped run leaves: nothing of its own.
  void Abandon() {
    sinks_.clear();
    track_.reset();
    outputs_.Abandon();
    progress_.Abandon();
  }

 private:
  // The outputs, each created as a temporary. The frames' folder comes
  // first: the others may be in it.
  void OpenOutputs() {
    ClearOldTemporaries();
    if (!o_.FramesDir.empty()) sinks_.push_back(std::make_unique<TFrameRecorder>(o_.FramesDir, outputs_));
    if (!o_.PagesJsonl.empty()) sinks_.push_back(std::make_unique<TPageLog>(o_.PagesJsonl, outputs_));
    if (!o_.Video.empty()) OpenVideo();
    OpenMusic();
    if (!o_.ContactSheet.empty())
      sinks_.push_back(std::make_unique<TSheetSink>(o_.ContactSheet, o_.ClockStart, outputs_));
    // An output on our standard output keeps the closing lines out of it.
    if (outputs_.WritesStandardOutput()) machine_.console = &no_console_;
  }

  // A show that failed (out of memory) has written a part of itself at
  // most: the old outputs stay as they were.
  int KeepNothing(int status) {
    const bool wrote = WritesAnything(o_);
    Abandon();
    if (wrote) std::fprintf(stderr, "nulvane-capture: the show ended with status %d; nothing was kept\n", status);
    return status;
  }

  // Temporaries that a killed run left beside our outputs.
  void ClearOldTemporaries() {
    for (const std::string* path : {&o_.Video, &o_.Wav, &o_.ContactSheet, &o_.PagesJsonl})
      if (!path->empty()) ClearLeftovers(FolderOf(*path));
  }

  void OpenVideo() {
    std::string error;
    if (!FindFfmpeg(error)) throw TCaptureError(error);
    TVideoSettings settings;
    settings.Fps = o_.Fps;
    settings.Scale = o_.Scale;
    settings.FullChroma = FullChromaFor(o_.Video);
    settings.Preset = o_.Preset;
    settings.Stall = o_.FfmpegStall;
    settings.WithSound = !o_.VideoWithoutSound;
    auto sink = std::make_unique<TVideoSink>(std::make_unique<TVideoWriter>(o_.Video, outputs_, settings));
    video_ = &sink->Writer();
    sinks_.push_back(std::move(sink));
  }

  // The music goes wherever it is heard: the WAV, the video's sound.
  void OpenMusic() {
    TOutputFile* wav = o_.Wav.empty() ? nullptr : &outputs_.Add(o_.Wav);
    TVideoWriter* video_sound = o_.VideoWithoutSound ? nullptr : video_;
    if (!wav && !video_sound) return;
    // The sound starts with the first page written, not between two pages.
    const uint64_t from = pc::PageCounts(first_written_, o_.Fps) * kAudioRate / pc::kTimerHz;
    track_ = std::make_unique<TMusicTrack>(wav, video_sound, from);
    machine_.music = track_.get();
  }

  // Runs the program with every presented page going to OnPage.
  int PlayShow() {
    machine_.vga.SetFlipListener([this] { OnPage(); });
    int status;
    {
      pc::MachineScope scope(machine_);
      keys_.Deliver(0, machine_.keyboard);
      status = RunProgram();
    }
    machine_.vga.SetFlipListener(nullptr);
    return status;
  }

  // A page is up: it is written, then time moves on to the next one, and
  // only then is a stop looked at, so that the clock moves whatever happens.
  void OnPage() {
    WritePage();
    AdvanceClock();
    ThrowIfStopped();
  }

  void WritePage() {
    if (pages_ < first_written_) return;
    for (auto& sink : sinks_) sink->Page(machine_.vga, clock_.Read());
  }

  void AdvanceClock() {
    ++pages_;
    const uint64_t t = pc::PageCounts(pages_, o_.Fps);
    clock_.Set(o_.ClockStart + static_cast<uint32_t>(t));
    if (track_) track_->AdvanceTo(t);
    keys_.Deliver(static_cast<uint32_t>(t), machine_.keyboard);
    progress_.Show(static_cast<double>(pages_) / o_.Fps - o_.FromSeconds);
  }

  // Ends every output and renames them all into place.
  void CommitOutputs() {
    // The sound is all in the video's encoder by now; the WAV's header
    // waits for its length.
    if (track_) track_->Finish();
    for (auto& sink : sinks_) sink->Finish();
    ThrowIfStopped();
    outputs_.CommitStreams();
    HoldStopSignals hold;
    outputs_.CommitAll();
  }

  const TCaptureOptions& o_;
  pc::Machine machine_;
  pc::VirtualClock clock_;
  pc::SilentMusic silence_;
  pc::StdoutConsole console_;
  pc::NullConsole no_console_;
  TKeySchedule keys_;
  TProgress progress_;
  uint64_t pages_ = 0;
  // Pages before it are played but not written; the sound starts with it.
  const uint64_t first_written_ = FirstWrittenPage(o_);
  // Declared before what writes into it: the outputs outlive their writers.
  TRunOutputs outputs_;
  std::vector<std::unique_ptr<TPageSink>> sinks_;
  TVideoWriter* video_ = nullptr;  // owned by its sink
  std::unique_ptr<TMusicTrack> track_;
};

}  // namespace

int RunCapture(const TCaptureOptions& options) {
  TCaptureRun run(options);
  try {
    return run.Run();
  } catch (const TStopped& stopped) {
    run.Abandon();
    std::fprintf(stderr, "nulvane-capture: stopped by %s; nothing was kept\n",
                 SignalName(stopped.Signal));
    return StoppedStatus(stopped.Signal);
  } catch (const std::exception& e) {
    run.Abandon();
    std::fprintf(stderr, "nulvane-capture: %s\n", e.what());
    return 1;
  }
}
