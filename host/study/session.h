#pragma once
// A study session: the show on the virtual clock (page n at n/fps seconds,
// as the capture runs it), stopped at any page with everything the study
// panels read about that page, for the web page's study mode and the
// desktop program's.
//
// A page is reached by running the show from its start to that page as fast
// as it goes, presenting nothing on the way: a whole show takes a small
// fraction of a second, and page N is then always the capture's page N,
// whatever was sought or stepped before. Once at its page the session asks
// its host for the next page: a later one runs on from there, an earlier one
// starts the show again.
//
// The music the panels read is a silent copy of the show's player (the same
// player the hosts play), ticked at the show's own times; its register
// writes go to a register file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pc {
struct Machine;
}

namespace study {

// The numbers the panels read, as of the page landed on.
struct TInfo {
  int Page = 0;
  bool Ended = false;  // the show is over; the last page stays
  uint16_t StartAddress = 0;
  // Map Mask writes since the page before: this page's presentation (and,
  // for the first page, the mode set's 0Fh).
  std::vector<uint8_t> MapMask;
  int Scene = 0, SceneKind = 0;  // TKind
  int32_t Elapsed = -1, Duration = 0;
  int Incoming = -1, IncomingKind = 0;
  int32_t IncomingElapsed = -1, IncomingDuration = 0;
  int Transition = 0;  // TKind: kNone, kDissolve or kWipe
  int32_t TransitionElapsed = -1, TransitionLength = 0;
  int DissolveLevel = 0;
  uint32_t Clock = 0;
  int PlasmaTop = -1, LastPlasma = 255;
  size_t Budget = 0, InUse = 0, Blocks = 0;
  // The order, row and pattern being heard (the row the player played
  // last), -1 before its first row.
  int Order = -1, Row = -1, Pattern = -1, Speed = 0;
  uint64_t MusicTicks = 0;
  bool MusicStopped = true;
};

enum TKind { kNone, kPlain, kPageScene, kSphere, kLogo, kBurst, kDissolve, kWipe };
const char* KindName(int kind);
// The note nearest to what the chip plays for an F-number and block, as a
// tracker names it ("A-4", "C#5"), or "---" for an F-number of 0.
std::string ChipNoteName(int fnum, int block);

enum TBlockKind { kShownBlock = 1, kIncomingBlock, kMaskBlock, kPlasmaBlock, kCurrentBlock,
                  kIncomingSceneBlock, kTransitionBlock, kOtherBlock };
struct TBlock {
  uintptr_t Address;
  size_t Bytes;
  int Kind;   // TBlockKind
  int Index;  // the plasma's slot, the scene's or transition's TKind
};

struct TOptions {
  int Fps = 60;
  uint32_t Seed = 0;
  size_t MemoryBytes = 0;  // 0 for the machine's default
};

// What the host does at a page: returns the page to go to next (the same
// page to stay, which asks again), or a negative number to end the session.
using TLandedFn = std::function<int(int page, bool ended)>;

class Session {
 public:
  explicit Session(const TOptions& options);
  ~Session();

  // The first pass: the whole show once, recording which scene each page
  // shows. Returns the number of pages.
  int Survey();
  int Pages() const { return static_cast<int>(survey_.size() / 2); }
  // Two bytes a page: the current scene (0 the title) and the incoming one
  // (-1 none).
  const std::vector<int8_t>& SurveyScenes() const { return survey_; }

  // Runs the show, landing first on page `first`, until `landed` returns a
  // negative number. Pages past the last are the last.
  void Run(int first, const TLandedFn& landed);

  // About the page landed on; valid while `landed` runs.
  const TInfo& Info() const { return info_; }
  const std::vector<TBlock>& Blocks() const { return blocks_; }
  // The picture on screen as 0xAABBGGRR words (a canvas's RGBA bytes on a
  // little-endian machine) or 0x00RRGGBB words (an SDL texture's XRGB).
  const uint32_t* PictureRgba() const { return rgba_.data(); }
  // The DAC, 256 x (R, G, B), 6-bit.
  const uint8_t* Dac() const { return dac_.data(); }
  // The chip's registers as the player left them, and each channel's
  // key-ons so far.
  const uint8_t* Opl() const { return opl_.data(); }
  const uint32_t* KeyOns() const { return key_ons_.data(); }
  // Plane p of video memory (64 KB), the video page at `start` decoded
  // (320x240), a frame (0 ShownFrame, 1 IncomingFrame, 2 MaskFrame, 3 + k
  // plasma k; 256x240, null where there is none), while the show runs.
  const uint8_t* Plane(int p) const;
  const uint8_t* DecodedPage(uint16_t start);
  const uint8_t* Frame(int which) const;
  // A picture of the panels in the DAC's colours, as PictureRgba's words:
  // kPlanesImage (the four planes side by side, 80 addresses a row,
  // 320x820), kPageImage + n (the video page at 0000h, 5000h or A000h,
  // 320x240), kFrameImage + n (as Frame(n), 256x240; the mask with bytes
  // whose bit 7 is set white). Null where there is none.
  // With `only_if_changed`, null as well when the picture is the one the
  // previous call for `which` made (its bytes and the DAC the same), so that
  // a host redraws only what changed.
  enum { kPlanesImage = 0, kPageImage = 1, kFrameImage = 4, kImages = 4 + 3 + 10 };
  const uint32_t* Image(int which, int& width, int& height, bool only_if_changed = false);
  // 1 for each DAC entry the page on screen uses.
  const uint8_t* UsedEntries() const { return used_.data(); }
  // The page on screen's hash, as the normal web page's hashes=1 keeps it.
  std::string Hash() const;

 private:
  class Music;
  void RunOnce(const TLandedFn& landed);
  void Land(int page, bool ended, const std::vector<uint8_t>& map_mask);

  TOptions options_;
  std::vector<int8_t> survey_;
  int target_ = 0;
  pc::Machine* machine_ = nullptr;
  Music* music_ = nullptr;
  TInfo info_;
  std::vector<TBlock> blocks_;
  std::array<uint32_t, 320 * 240> rgba_{};
  std::array<uint8_t, 768> dac_{};
  std::array<uint8_t, 256> opl_{};
  std::array<uint32_t, 9> key_ons_{};
  std::array<uint8_t, 320 * 240> decoded_{};
  std::array<uint8_t, 256> used_{};
  std::array<uint32_t, 256> colours_{};
  std::vector<uint32_t> image_;
  std::array<uint64_t, kImages> image_hashes_{};
};

}  // namespace study
