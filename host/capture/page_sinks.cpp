/*
 * Turns each page the show presents into output: a PNG with a JSON line, that line alone, an offer
 * to the contact sheet, or an RGB picture for the encoder. The line and the sheet draw on the
 * global ShowProbe, so Page must run while the probe still describes what `vga` shows. The file
 * sinks keep references into TRunOutputs, which must outlive them.
 */
#include "host/capture/page_sinks.h"

#include <cstdio>

#include "display/palette.h"
#include "host/capture/frame_set.h"
#include "host/capture/output_file.h"
#include "host/capture/video.h"
#include "pc/bios_palette.h"
#include "show/sequencer.h"
#include "transitions/transition.h"

namespace {

std::string Null(int32_t v) { return v < 0 ? "null" : std::to_string(v); }

const char* TransitionKind(const TTransition* transition) {
  if (!transition) return "null";
  return dynamic_cast<const TPlasmaDissolve*>(transition) ? "\"dissolve\"" : "\"wipe\"";
}

}  // namespace

// Outside a show `elapsed` is null and the caller's clock replaces the probe's. With no incoming
// scene or no transition, -1 goes to Null, so a leftover elapsed time is not printed.
std::string DescribePage(int frame, uint32_t clock) {
  const TShowProbe& p = ShowProbe;
  const bool in_show = p.Current != nullptr;
  return "{\"frame\":" + std::to_string(frame) +
         ",\"clock\":" + std::to_string(in_show ? p.Clock : clock) +
         ",\"scene\":" + std::to_string(p.Scene) +
         ",\"elapsed\":" + (in_show ? Null(p.Elapsed) : "null") +
         ",\"incoming\":" + Null(p.Incoming) +
         ",\"incoming_elapsed\":" + Null(p.Incoming < 0 ? -1 : p.IncomingElapsed) +
         ",\"transition\":" + TransitionKind(p.Transition) +
         ",\"transition_elapsed\":" + Null(p.Transition ? p.TransitionElapsed : -1) + "}\n";
}

TFrameRecorder::TFrameRecorder(const std::string& dir, TRunOutputs& outputs)
    : set_(outputs.AddFrames(dir)) {}

void TFrameRecorder::Page(const pc::Vga& vga, uint32_t clock) {
  vga.ScanOut(image_.Pixels.data());
  char name[32];
  std::snprintf(name, sizeof name, "%06d.png", frame_);
  // Pixels and DAC are read in the same call, so each PNG carries its own page's palette.
  const std::vector<uint8_t> png = EncodeIndexedPng(image_, vga.Dac());
  set_.WriteFile(name, png.data(), png.size());
  set_.AppendJsonl(DescribePage(frame_, clock));
  ++frame_;
}

TPageLog::TPageLog(const std::string& path, TRunOutputs& outputs) : file_(outputs.Add(path)) {}

void TPageLog::Page(const pc::Vga&, uint32_t clock) {
  const std::string line = DescribePage(frame_++, clock);
  file_.Write(line.data(), line.size());
}

TSheetSink::TSheetSink(const std::string& path, uint32_t show_start, TRunOutputs& outputs)
    : file_(outputs.Add(path)), sheet_(show_start) {}

void TSheetSink::Page(const pc::Vga& vga, uint32_t) { sheet_.Offer(vga, ShowProbe); }

void TSheetSink::Finish() {
  const std::vector<uint8_t> png = sheet_.Encode(ShowPalette(pc::BiosDefaultPalette()));
  file_.Write(png.data(), png.size());
}

TVideoSink::TVideoSink(std::unique_ptr<TVideoWriter> video) : video_(std::move(video)) {}
// Defined here because deleting the writer needs the complete type from video.h.
TVideoSink::~TVideoSink() = default;

void TVideoSink::Page(const pc::Vga& vga, uint32_t) {
  vga.ScanOutRgb(rgb_.data());
  video_->WriteFrame(rgb_.data());
}

// This ends the sound encoder too, so every sample must have been written before.
void TVideoSink::Finish() { video_->Finish(); }
