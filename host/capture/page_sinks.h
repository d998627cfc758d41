#pragma once
// What a capture makes of the pages as the show presents them: the frames
// and their descriptions, the contact sheet, the video's pictures.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/capture/contact_sheet.h"
#include "support/indexed_png.h"
#include "pc/vga.h"

class TFrameSet;
class TOutputFile;
class TRunOutputs;
class TVideoWriter;

// Something made of the pages: it sees each page of the written range, then
// finishes once the show has ended.
class TPageSink {
 public:
  virtual ~TPageSink() = default;
  // `clock` is the timer's reading while the page is up.
  virtual void Page(const pc::Vga& vga, uint32_t clock) = 0;
  virtual void Finish() {}
};

// One line of frames.jsonl: what page `frame` shows (the sequencer's probe
// at this moment), `clock` being the timer's reading while it is up.
std::string DescribePage(int frame, uint32_t clock);

// Every page as DIR/000000.png ... and its line in DIR/frames.jsonl.
class TFrameRecorder final : public TPageSink {
 public:
  TFrameRecorder(const std::string& dir, TRunOutputs& outputs);
  void Page(const pc::Vga& vga, uint32_t clock) override;

 private:
  TFrameSet& set_;
  int frame_ = 0;
  TIndexedImage image_{pc::Vga::kScreenWidth, pc::Vga::kScreenHeight,
                       std::vector<uint8_t>(pc::Vga::kScreenWidth * pc::Vga::kScreenHeight)};
};

// The pages' descriptions alone, the lines of frames.jsonl, into one file.
class TPageLog final : public TPageSink {
 public:
  TPageLog(const std::string& path, TRunOutputs& outputs);
  void Page(const pc::Vga& vga, uint32_t clock) override;

 private:
  TOutputFile& file_;
  int frame_ = 0;
};

// The contact sheet: one picture per scene, written once the show is over.
class TSheetSink final : public TPageSink {
 public:
  TSheetSink(const std::string& path, uint32_t show_start, TRunOutputs& outputs);
  void Page(const pc::Vga& vga, uint32_t clock) override;
  void Finish() override;

 private:
  TOutputFile& file_;
  TContactSheet sheet_;
};

// The pictures of the video, as RGB into its encoder.
class TVideoSink final : public TPageSink {
 public:
  explicit TVideoSink(std::unique_ptr<TVideoWriter> video);
  ~TVideoSink() override;
  TVideoWriter& Writer() { return *video_; }
  void Page(const pc::Vga& vga, uint32_t clock) override;
  void Finish() override;

 private:
  std::unique_ptr<TVideoWriter> video_;
  std::vector<uint8_t> rgb_ = std::vector<uint8_t>(320 * 240 * 3);
};
