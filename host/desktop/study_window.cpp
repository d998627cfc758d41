/*
 * Runs the study window from argument parsing to teardown: SDL, a renderer and Dear ImGui are set
 * up, the session surveys its pages, and session.Run then calls StudyWindow::Landed at each page
 * it reaches. Landed keeps control inside that callback, drawing frames and reading input, until
 * it returns the next page to run to, or -1 to end. Keys, buttons and the timeline do not move the
 * show themselves; they change wanted_, playing_ and the anchor, which Landed's loop looks at
 * between frames. Sound runs beside this on SDL's audio thread, and StudyAudio's mutex is what the
 * two threads meet at. The survey must come before the window is built, and the window must be
 * gone before its renderer is.
 */
#include "host/desktop/study_window.h"

#include "host/desktop/gl_probe.h"
#include "host/desktop/layout.h"

#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "assets/assets.h"
#include "display/palette.h"
#include "host/fm/music_gain.h"
#include "host/study/session.h"
#include "host/study/sound.h"
#include "pc/machine.h"
#include "show/sequencer.h"
#include "tools/music/module.h"

namespace {

constexpr char kUsage[] =
    "Usage: nulvane --study [--seed=N] [--fps=N] [--page=N] [--scale=N] [--no-sound]\n"
    "The show paused, stepped and sought on the virtual clock (page N is always\n"
    "nulvane-capture's page N for the same seed and fps), with the machine's\n"
    "parts beside it. --seed (default: the time of day), --fps (1-1000, default\n"
    "60), --page (the first page shown, default 0), --scale (the picture's whole\n"
    "multiple, 1-4, default 2), --no-sound (no sound device).\n";

// One show unit is 64 counts of the 1193182 Hz timer, so about 18643 units make a second; dividing
// Elapsed or Duration by this gives seconds.
constexpr double kUnitsPerSecond = 1193182.0 / 64;
// Keys 1 to 4 index this table in order. The four values are exact in binary, so Controls may
// compare them with speed_ by ==.
constexpr std::array<double, 4> kSpeeds = {0.25, 0.5, 1, 2};
constexpr const char* kNoteNames[] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                      "F#", "G-", "G#", "A-", "A#", "B-"};

// What ParseArgs found. Help is looked at before Ok, and Error holds text only when Ok is false.
struct TArgs {
  bool Ok = true, Help = false;
  std::string Error;
  study::TOptions Options;
  int FirstPage = 0;
  int Scale = 2;
  bool Sound = true;
};

// Reads the whole of `text` as a decimal number within [least, most]. Empty text, trailing
// characters ("60x"), a leading plus and a number too big for T all fail. A number that parses but
// is out of range has already been stored in `value`, so the caller must drop the result on false,
// as ParseArgs does by returning an error.
template <typename T>
bool Whole(std::string_view text, T& value, T least, T most) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= least &&
         value <= most;
}

TArgs ParseArgs(const std::vector<std::string>& args) {
  TArgs a;
  a.Options.Seed = pc::TimeOfDayTicks();  // as the show seeds itself
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--study") continue;
    if (arg == "--no-sound") {
      a.Sound = false;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      a.Help = true;
      return a;
    }
    std::string name = arg, value;
    // Both --fps=60 and --fps 60 are taken. In the second form the next argument is only peeked at
    // here; i moves past it once the value has proved good.
    const size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      value = args[i + 1];
    }
    bool ok = false;
    // The type is spelled out because the seed is unsigned and the literal 0 is an int, which
    // would leave T ambiguous.
    if (name == "--seed") ok = Whole<uint32_t>(value, a.Options.Seed, 0, 4294967295u);
    else if (name == "--fps") ok = Whole(std::string_view(value), a.Options.Fps, 1, 1000);
    else if (name == "--page") ok = Whole(std::string_view(value), a.FirstPage, 0, 1 << 30);
    else if (name == "--scale") ok = Whole(std::string_view(value), a.Scale, 1, 4);
    // An unknown name matches no branch above, leaves ok false and ends here with the bad values.
    // The message repeats a separate value after its name, so --fps 0 is quoted as '--fps 0'.
    if (!ok) {
      a.Ok = false;
      a.Error = "--study does not take '" + arg + (eq == std::string::npos && i + 1 < args.size()
                                                       ? " " + value : "") + "'";
      return a;
    }
    // The value was an argument of its own, so the loop must not read it again as an option.
    if (eq == std::string::npos) ++i;
  }
  return a;
}

// The study's music on an SDL sound device: the device's thread renders
// study::Sound at the show's speed (faster or slower as a tape would be),
// silence while paused; the window's thread seeks, pauses and mutes it.
class StudyAudio {
 public:
  // Opens the device, loads the music at its rate, then lets it run. SDL opens a device paused, so
  // Pull is not called until the last step; loading after that step would race with the audio
  // thread. On false the caller drops the object and goes on without sound.
  bool Open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &StudyAudio::Pull;
    want.userdata = this;
    // With no changes allowed, SDL converts to what was asked for if the hardware differs. Pull
    // depends on that: it treats the stream as interleaved 16-bit stereo.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device_) return false;
    rate_ = have.freq;
    sound_.Load(MusicModule, kMusicModuleBytes, static_cast<uint32_t>(rate_), kMusicGainQ16);
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }
  // Closing the device waits for a running callback to end. It happens before the members are
  // destroyed, so Pull never sees a dead mutex or buffer.
  ~StudyAudio() {
    if (device_) SDL_CloseAudioDevice(device_);
  }
  // Starts from a place in the music given in seconds of show time, whatever the speed: 1.5 s at
  // 48000 Hz is frame 72000. The carried fraction belonged to the old place and is dropped.
  void Play(double seconds, double speed) {
    std::lock_guard<std::mutex> hold(mutex_);
    sound_.Seek(static_cast<uint64_t>(seconds * rate()));
    playing_ = true;
    speed_ = speed;
    carry_ = 0;
  }
  // Keeps no position to resume from; the next Play seeks afresh.
  void Pause() {
    std::lock_guard<std::mutex> hold(mutex_);
    playing_ = false;
  }
  void SetMute(uint32_t mask) {
    std::lock_guard<std::mutex> hold(mutex_);
    sound_.SetMute(mask);
  }
  std::array<int32_t, 9> Peaks() {
    std::lock_guard<std::mutex> hold(mutex_);
    return sound_.TakePeaks();
  }

 private:
  double rate() const { return rate_; }
  int rate_ = 48000;
  // SDL's callback, on the audio thread. It renders as many source frames as the speed calls for
  // and spreads them over the n frames the device wants: at speed 1/4, 1024 device frames come
  // from 256 source frames repeated four times, and at speed 2 from 2048 with every second one
  // left out. Pitch moves with speed as a result.
  static void Pull(void* self, uint8_t* stream, int bytes) {
    auto& a = *static_cast<StudyAudio*>(self);
    auto* out = reinterpret_cast<int16_t*>(stream);
    // A frame is two 16-bit samples, 4 bytes.
    const size_t n = static_cast<size_t>(bytes) / 4;
    // Silence goes in first, so that the early returns below leave a valid buffer and not whatever
    // was in it.
    std::fill(out, out + 2 * n, int16_t{0});
    std::lock_guard<std::mutex> hold(a.mutex_);
    if (!a.playing_) return;
    // The part of a frame that cannot be rendered now is kept for the next call, so the music does
    // not fall behind. With n = 1022 at speed 1/4, 255.5 frames are wanted: 255 are rendered and
    // 0.5 carried, and the next call renders 256.
    const double want = static_cast<double>(n) * a.speed_ + a.carry_;
    const size_t frames = static_cast<size_t>(want);
    a.carry_ = want - static_cast<double>(frames);
    if (frames == 0) return;
    a.buffer_.resize(2 * frames);
    a.sound_.Render(a.buffer_.data(), frames);
    for (size_t i = 0; i < n; ++i) {
      // The nearest earlier source frame, without interpolation: with 256 frames for 1024, outputs
      // 0 to 3 take frame 0 and output 1023 takes frame 255.
      const size_t k = std::min(frames - 1, i * frames / n);
      out[2 * i] = a.buffer_[2 * k];
      out[2 * i + 1] = a.buffer_[2 * k + 1];
    }
  }

  // 0 is SDL's value for no device, which the destructor tests.
  SDL_AudioDeviceID device_ = 0;
  std::mutex mutex_;
  study::Sound sound_;        // guarded by mutex_
  bool playing_ = false;      // guarded by mutex_
  // Also reached under mutex_: speed_ is source frames per device frame, carry_ the unrendered
  // fraction, below 1.
  double speed_ = 1, carry_ = 0;
  // Used by Pull alone, and kept between calls so that memory is allocated only when a call needs
  // more frames than before.
  std::vector<int16_t> buffer_;
};

// Dear ImGui's triangles through the SDL renderer.
void RenderDrawData(SDL_Renderer* renderer, ImDrawData* data) {
  // The clip set by the caller is saved here and put back at the end, since the commands below
  // each set their own.
  SDL_Rect old_clip;
  SDL_RenderGetClipRect(renderer, &old_clip);
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    const ImDrawVert* vertices = list->VtxBuffer.Data;
    const ImDrawIdx* indices = list->IdxBuffer.Data;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) {
        cmd.UserCallback(list, &cmd);
        continue;
      }
      // ImGui gives the clip as two corners in display coordinates, SDL wants a corner and a size:
      // (10, 20, 110, 70) becomes 100 by 50 at (10, 20) when DisplayPos is the origin.
      const ImVec2 o = data->DisplayPos;
      SDL_Rect clip{static_cast<int>(cmd.ClipRect.x - o.x), static_cast<int>(cmd.ClipRect.y - o.y),
                    static_cast<int>(cmd.ClipRect.z - cmd.ClipRect.x),
                    static_cast<int>(cmd.ClipRect.w - cmd.ClipRect.y)};
      if (clip.w <= 0 || clip.h <= 0) continue;
      SDL_RenderSetClipRect(renderer, &clip);
      // A command's indices count from its VtxOffset, so the vertex pointer moves there and the
      // vertex count passed below shrinks by the same amount.
      const ImDrawVert* v = vertices + cmd.VtxOffset;
      // Position, colour and texture coordinates lie interleaved in ImDrawVert, so the three
      // pointers share one stride. Nothing is copied.
      SDL_RenderGeometryRaw(renderer, static_cast<SDL_Texture*>(cmd.GetTexID()), &v->pos.x,
                            sizeof(ImDrawVert), reinterpret_cast<const SDL_Color*>(&v->col),
                            sizeof(ImDrawVert), &v->uv.x, sizeof(ImDrawVert),
                            list->VtxBuffer.Size - static_cast<int>(cmd.VtxOffset),
                            indices + cmd.IdxOffset, static_cast<int>(cmd.ElemCount),
                            sizeof(ImDrawIdx));
    }
  }
  // SDL reports an empty rectangle when clipping was off; null turns it off again, where the empty
  // rectangle would hide everything.
  SDL_RenderSetClipRect(renderer, old_clip.w > 0 ? &old_clip : nullptr);
}

// A picture of the panels: its texture, sharp; which of the session's
// pictures it shows (kScreen: the page on screen); and whether the page
// landed on is yet to be drawn into it.
constexpr int kScreen = -1;
// W and H are in the picture's own pixels, before it is enlarged. StudyWindow's destructor frees
// the texture; a copy of this struct shares it and must not free it too.
struct TPicture {
  SDL_Texture* Texture = nullptr;
  int W = 0, H = 0;
  int Which = kScreen;
  bool Stale = false;
};

// Lives for one session.Run. The session, the renderer and the audio are borrowed and must outlive
// it.
class StudyWindow {
 public:
  // Builds the scene list and the textures. Pages and SurveyScenes are read here, so Survey must
  // have run. The scene list is made once and stays in page order, which SceneStep and the
  // timeline count on.
  StudyWindow(SDL_Window* window, SDL_Renderer* renderer, study::Session& session, const TArgs& args,
              StudyAudio* audio)
      : window_(window), renderer_(renderer), session_(session), args_(args), audio_(audio) {
    total_ = session_.Pages();
    // Two numbers a page; the second is the scene coming in on that page, counted from 1, and
    // values of 0 or less start none.
    const std::vector<int8_t>& s = session_.SurveyScenes();
    // The title, number 0, is put in first with the whole run as its span, so that scenes_.back()
    // is valid from the first page on. It has no transition, hence -1.
    scenes_.push_back({0, 0, 0, total_, 1, -1});
    for (int p = 0; p < total_; ++p) {
      const int incoming = s[2 * p + 1];
      // A scene begins on the first page that names it as incoming, and the scene before ends
      // there. If pages 100 to 129 name scene 3, the title ends at 100 and scene 3 gets Start 100
      // and ChangeEnd 130; its End stays at total_ until another scene comes in.
      if (incoming > 0 && scenes_.back().N != incoming) {
        scenes_.back().End = p;
        // Scene numbers start at 1 and the table at 0.
        const TSceneEntry& e = SceneTable[incoming - 1];
        const int kind = e.Op == TSceneOp::Sphere      ? study::kSphere
                         : e.Op == TSceneOp::LogoWave  ? study::kLogo
                         : e.Op == TSceneOp::TextBurst ? study::kBurst
                                                       : study::kPageScene;
        scenes_.push_back({incoming, p, p, total_, kind, static_cast<int>(e.Transition)});
      }
      if (incoming == scenes_.back().N) scenes_.back().ChangeEnd = p + 1;
    }
    using S = study::Session;
    screen_ = MakePicture(320, 240, kScreen);
    // Four planes of 80 addresses side by side make 320 columns; 65536 / 80 = 819.2 makes 820
    // rows, the last one partly empty.
    planes_ = MakePicture(320, 820, S::kPlanesImage);
    for (int n = 0; n < 3; ++n) pages_[n] = MakePicture(320, 240, S::kPageImage + n);
    for (int n = 0; n < 3; ++n) frames_[n] = MakePicture(256, 240, S::kFrameImage + n);
    // The session numbers the pool's frames after the show's three. These textures stay unfilled
    // until Upload finds a plasma for them.
    for (int k = 0; k < 10; ++k) pool_[k] = MakePicture(256, 240, S::kFrameImage + 3 + k);
  }
  // Must run while the renderer still exists: SDL destroys a renderer's textures along with it,
  // and these calls would then name dead ones. A texture that could not be made is null and is
  // skipped.
  ~StudyWindow() {
    auto drop = [](TPicture& p) { if (p.Texture) SDL_DestroyTexture(p.Texture); };
    drop(screen_);
    drop(planes_);
    for (auto& p : pages_) drop(p);
    for (auto& f : frames_) drop(f);
    for (auto& f : pool_) drop(f);
  }

  // At each page: the window's loop until the next page is chosen.
  int Landed(int page, bool ended) {
    page_ = page;
    ended_ = ended;
    // At the end no new page is read from the session, and the textures keep what they last held.
    if (!ended) Upload();
    if (ended && playing_) Pause();
    // A seek during play was answered by this landing. The sound could not be moved when the seek
    // was asked for, because SoundPlay works from page_, which has only now become the new page.
    if (resync_ && playing_) SoundPlay();
    resync_ = false;
    bool titled = false;
    // The order matters: quitting comes before a seek, and a seek before the playing clock, which
    // would otherwise carry the show on from the old anchor. A frame is drawn only when none of
    // them leaves the page.
    for (;;) {
      if (quit_) return -1;
      if (wanted_ >= 0) {
        const int w = std::clamp(wanted_, 0, total_ - 1);
        wanted_ = -1;
        // Playing time now counts from the page asked for, even if that is the page already shown.
        if (playing_) anchor_ = {w, SDL_GetTicks64()};
        // A request for the current page needs no run, unless the show has ended, when the page
        // has to be reached again.
        if (w != page || ended) {
          resync_ = playing_;
          return w;
        }
      }
      if (playing_) {
        // The page is worked out from the time since the anchor, not added up frame by frame, so
        // rounding does not build up and slow drawing skips pages instead of slowing the show. At
        // 60 pages a second and speed 1/2, 1000 ms after the anchor is 30 pages on.
        const int want = anchor_.Page + static_cast<int>(
            std::floor((SDL_GetTicks64() - anchor_.At) / 1000.0 * args_.Options.Fps * speed_));
        // Playing stops before the last page is returned, so the show lands there already paused.
        if (want >= total_ - 1) Pause();
        const int w = std::min(want, total_ - 1);
        if (w > page) return w;
      }
      Frame();
      // The title names the page once it is on the screen.
      if (!titled) UpdateTitle();
      titled = true;
    }
  }

 private:
  // A scene's pages are Start up to but not including End, and the change into it runs from Start
  // up to but not including ChangeEnd. Kind indexes the timeline's colours. Transition is 0 for a
  // dissolve, another value for a wipe, and -1 for the title.
  struct TScene {
    int N, Start, ChangeEnd, End, Kind, Transition;
  };
  // The page that was due at tick At, in milliseconds. Whatever changes the page or the speed
  // during play must set it anew.
  struct TAnchor {
    int Page;
    uint64_t At;
  };

  TPicture MakePicture(int w, int h, int which) {
    TPicture p;
    p.W = w;
    p.H = h;
    p.Which = which;
    // This format has red in the lowest byte of the word, as dac32_ and ImGui's colours have it.
    // Nearest scaling below keeps enlarged pixels square.
    p.Texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                  w, h);
    SDL_SetTextureScaleMode(p.Texture, SDL_ScaleModeNearest);
    return p;
  }
  // The session's picture into the texture, unless it is the one the
  // texture already holds.
  void Refresh(TPicture& p) {
    int w = 0, h = 0;
    // Null leaves the texture as it was. With no rectangle given SDL reads enough rows for the
    // whole texture, so the session's picture must have the size the texture was made with.
    if (const uint32_t* px = session_.Image(p.Which, w, h, true))
      SDL_UpdateTexture(p.Texture, nullptr, px, w * 4);
    p.Stale = false;
  }

  // The page landed on: the screen and the DAC now; the panels' pictures
  // when they are next drawn (a hidden panel's not at all). The plasma pool
  // is drawn (in the DAC's colours of the moment) only when it has grown or
  // shrunk.
  void Upload() {
    const uint8_t* dac = session_.Dac();
    // Three 6-bit values an entry, red first, widened to 8 bits and packed with red lowest and
    // full opacity. DacPanel draws its cells straight from these words.
    for (int k = 0; k < 256; ++k)
      dac32_[k] = 0xFF000000u | uint32_t{Widen6To8(dac[3 * k + 2])} << 16 |
                  uint32_t{Widen6To8(dac[3 * k + 1])} << 8 | Widen6To8(dac[3 * k]);
    SDL_UpdateTexture(screen_.Texture, nullptr, session_.PictureRgba(), 320 * 4);
    planes_.Stale = true;
    for (auto& p : pages_) p.Stale = true;
    for (auto& f : frames_) f.Stale = true;
    const study::TInfo& i = session_.Info();
    // PlasmaTop is the index of the last plasma in the pool, -1 when it is empty. pool_drawn_
    // starts at -2 so that the first page differs from it whatever the pool holds.
    if (pool_drawn_ != i.PlasmaTop) {
      for (int k = 0; k <= i.PlasmaTop && k < 10; ++k) Refresh(pool_[k]);
      pool_drawn_ = i.PlasmaTop;
    }
  }

  // The entry behind pixel (x, y) of a picture, read from what the session
  // drew it from. Once the show is over the machine is in text mode, and
  // the session only ends when it was started past the last page (every
  // page the window asks for is at most the last), before any page was
  // drawn: entry 0, as in the pictures' never-drawn indices.
  int EntryAt(const TPicture& p, int x, int y) const {
    using S = study::Session;
    if (ended_) return 0;
    if (p.Which == kScreen || (p.Which >= S::kPageImage && p.Which < S::kFrameImage)) {
      // The pixels are spread over four planes, so column x is in plane x & 3 at x / 4 addresses
      // along an 80-address row. For the page at A000h, pixel (5, 2) is in plane 1 at A000h + 160
      // + 1 = A0A1h. The cast wraps the address at 64K.
      const uint16_t start =
          p.Which == kScreen ? session_.Info().StartAddress : kStarts[p.Which - S::kPageImage];
      return session_.Plane(x & 3)[static_cast<uint16_t>(start + 80 * y + x / 4)];
    }
    if (p.Which == S::kPlanesImage) {
      // Here a column chooses plane and address together: (165, 2) is plane 2, address 160 + 5 =
      // 165. In row 819 the addresses run out after the 16th column of a plane.
      const int a = y * 80 + x % 80;  // the last row's end is past the planes
      return a < 65536 ? session_.Plane(x / 80)[a] : 0;
    }
    // A frame that does not exist gives null, and its pixels count as entry 0.
    const uint8_t* f = session_.Frame(p.Which - S::kFrameImage);
    return f ? f[y * p.W + x] : 0;
  }

  void UpdateTitle() {
    char title[128];
    std::snprintf(title, sizeof title, "Nulvane in the Real Mode: study, page %d of %d%s", page_,
                  total_, ended_ ? " (the end)" : "");
    SDL_SetWindowTitle(window_, title);
  }

  // Leaves a request for Landed's loop, which takes it up after the current frame; a later request
  // in the same frame replaces it.
  void Seek(int page) { wanted_ = std::clamp(page, 0, total_ - 1); }
  void Play() {
    // On the last page there is nothing left to play.
    if (page_ >= total_ - 1) return;
    playing_ = true;
    anchor_ = {page_, SDL_GetTicks64()};
    SoundPlay();
  }
  void SoundPlay() {
    // Show time follows from the page: page 90 at 60 pages a second is 1.5 s. The cast keeps the
    // division from dropping the fraction.
    if (audio_) audio_->Play(page_ / static_cast<double>(args_.Options.Fps), speed_);
  }
  void Pause() {
    playing_ = false;
    if (audio_) audio_->Pause();
  }
  void TogglePlay() { if (playing_) Pause(); else Play(); }
  void Step(int d) {
    // Pausing first keeps the playing clock from moving on past the page stepped to.
    Pause();
    Seek(page_ + d);
  }
  // The bits set are the channels to silence, one for each of the nine. A solo silences all others
  // and overrides mute_ without changing it: solo on channel index 2 gives 1FBh.
  uint32_t HeardMask() const { return solo_ >= 0 ? 0x1FFu & ~(1u << solo_) : mute_; }
  void ApplyMute() { if (audio_) audio_->SetMute(HeardMask()); }
  // Forwards goes to the nearest later scene start, or the last page if there is none; backwards
  // to the nearest start more than two pages back, or page 0. The margin lets repeated presses get
  // past a scene's start while playing: with a scene at page 100, page 103 goes back to 100, but
  // page 102 goes to the scene before.
  void SceneStep(int d) {
    int target = d > 0 ? total_ - 1 : 0;
    if (d > 0) {
      for (const TScene& s : scenes_)
        if (s.N > 0 && s.Start > page_) { target = s.Start; break; }
    } else {
      for (auto it = scenes_.rbegin(); it != scenes_.rend(); ++it)
        if (it->N > 0 && it->Start < page_ - 2) { target = it->Start; break; }
    }
    Seek(target);
  }
  void SetSpeed(double s) {
    // The time played so far must be settled at the old speed. Without a new anchor, ten seconds
    // at 60 pages a second would jump from page 600 to page 1200 on changing from speed 1 to 2.
    if (playing_) anchor_ = {page_, SDL_GetTicks64()};
    speed_ = s;
    if (playing_) SoundPlay();
  }

  void Key(const SDL_KeyboardEvent& k) {
    switch (k.keysym.sym) {
      case SDLK_SPACE: TogglePlay(); break;
      case SDLK_RIGHT: Step(1); break;
      case SDLK_LEFT: Step(-1); break;
      case SDLK_PAGEDOWN: case SDLK_DOWN: SceneStep(1); break;
      case SDLK_PAGEUP: case SDLK_UP: SceneStep(-1); break;
      case SDLK_HOME: Seek(0); break;
      // The start of the last scene, not the last page.
      case SDLK_END: Seek(scenes_.back().Start); break;
      case SDLK_1: case SDLK_2: case SDLK_3: case SDLK_4:
        // The codes of keys 1 to 4 follow one another, so the difference is the index into
        // kSpeeds.
        SetSpeed(kSpeeds[k.keysym.sym - SDLK_1]);
        break;
      // The indices follow the order of the panel titles in Draw, and flipping with ^= 1 needs the
      // values to stay 0 or 1.
      case SDLK_v: shown_[0] ^= 1; break;
      case SDLK_f: shown_[1] ^= 1; break;
      case SDLK_d: shown_[2] ^= 1; break;
      case SDLK_s: shown_[3] ^= 1; break;
      case SDLK_m: shown_[4] ^= 1; break;
      case SDLK_b: shown_[5] ^= 1; break;
      default: break;  // no key ends the show here
    }
  }

  // One turn of the window: input, panels, drawing, wait. ImGui sees an event before Key does, and
  // keys are left to ImGui while a text field has the keyboard. SDL repeats the key-down of a held
  // key, so holding Right goes on stepping.
  void Frame() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      ImGui_ImplSDL2_ProcessEvent(&e);
      if (e.type == SDL_QUIT) quit_ = true;
      else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) quit_ = true;
      else if (e.type == SDL_KEYDOWN && !ImGui::GetIO().WantTextInput) Key(e.key);
    }
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    Draw();
    ImGui::Render();
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    RenderDrawData(renderer_, ImGui::GetDrawData());
    SDL_RenderPresent(renderer_);
    // About a display refresh a frame, vsync or not.
    const uint64_t now = SDL_GetTicks64();
    // A frame that took 5 ms sleeps for 11, which keeps the loop from spinning where the renderer
    // does not wait for the display.
    if (now - last_frame_ < 16) SDL_Delay(static_cast<uint32_t>(16 - (now - last_frame_)));
    last_frame_ = SDL_GetTicks64();
  }

  // An image at a whole multiple, framed in yellow where `marked`, with the
  // entry under the pointer named.
  void Image(TPicture& p, int k, const char* name, bool marked = false) {
    // Reaching this line means the panel is open, so a closed panel's pictures cost nothing.
    if (p.Stale) Refresh(p);
    // Taken before the image is placed, because placing it moves the cursor on.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float w = static_cast<float>(p.W * k), h = static_cast<float>(p.H * k);
    ImGui::Image(p.Texture, ImVec2(w, h));
    if (ImGui::IsItemHovered()) {
      const ImVec2 m = ImGui::GetMousePos();
      const int x = static_cast<int>((m.x - at.x) / k), y = static_cast<int>((m.y - at.y) / k);
      // The pointer can sit on the very edge of the item, where the division gives a pixel one
      // past the picture; EntryAt would then read beyond its data.
      if (x >= 0 && y >= 0 && x < p.W && y < p.H) Point(EntryAt(p, x, y), name, x, y);
    }
    if (marked)
      ImGui::GetWindowDrawList()->AddRect(ImVec2(at.x - 1, at.y - 1),
                                          ImVec2(at.x + w + 1, at.y + h + 1),
                                          IM_COL32(255, 255, 0, 255), 0, 0, 2);
  }
  // Notes the entry for two readers: the text line under the timeline and the yellow mark in
  // DacPanel. The text line is drawn before the panels, so an entry pointed at in a panel shows
  // there from the next frame. Both stay until another entry is pointed at.
  void Point(int entry, const char* name, int x, int y) {
    pointed_ = entry;
    const uint8_t* d = session_.Dac();
    std::snprintf(pointer_, sizeof pointer_, "%s (%d, %d): entry %d = (%d, %d, %d) of 63", name,
                  x, y, entry, d[3 * entry], d[3 * entry + 1], d[3 * entry + 2]);
  }

  void Draw() {
    int ww, wh;
    SDL_GetWindowSize(window_, &ww, &wh);
    const int k = args_.Scale;
    // The column fits the enlarged picture with 16 pixels for the window's padding: 656 at scale
    // 2. The panels take the rest of the width.
    const float left_w = static_cast<float>(320 * k + 16);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(left_w, static_cast<float>(wh)));
    // (A scroll bar where the column is taller than the window.)
    ImGui::Begin("picture", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus);
    Image(screen_, k, "screen");
    Controls();
    Timeline(left_w - 16);
    ImGui::TextUnformatted(pointer_);
    ImGui::Separator();
    ImGui::TextUnformatted("Keys in study mode (the show does not end on a key):");
    static const char* const kKeys[][2] = {
        {"Space", "pause / play"},           {"Right Left", "one page forward / back"},
        {"PgDn PgUp", "next / previous scene"}, {"Home End", "first page / last scene"},
        {"1 2 3 4", "speed 1/4, 1/2, 1, 2"},  {"V F D S M B", "show / hide a panel"},
        {"click, drag", "the timeline seeks"}};
    for (const auto& kk : kKeys) ImGui::Text("%-12s %s", kk[0], kk[1]);
    ImGui::End();

    ImGui::SetNextWindowPos(ImVec2(left_w, 0));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(ww) - left_w, static_cast<float>(wh)));
    ImGui::Begin("panels", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoBringToFrontOnFocus);
    const char* kTitles[] = {"Video memory (V)", "The show's frames (F)", "The DAC (D)",
                             "The sequencer (S)", "The music (M)", "Memory, the budget (B)"};
    for (int n = 0; n < 6; ++n) {
      // The header's state is set from shown_ on each frame and read back after the call, so that
      // the keys and clicks on the header work on one and the same state.
      ImGui::SetNextItemOpen(shown_[n] != 0);
      const bool open = ImGui::CollapsingHeader(kTitles[n]);
      shown_[n] = open;
      if (!open) continue;
      switch (n) {
        case 0: VideoPanel(); break;
        case 1: FramesPanel(); break;
        case 2: DacPanel(); break;
        case 3: SequencerPanel(); break;
        case 4: MusicPanel(); break;
        case 5: MemoryPanel(); break;
      }
    }
    ImGui::End();
  }

  void Controls() {
    if (ImGui::Button("|<<")) SceneStep(-1);
    ImGui::SameLine();
    if (ImGui::Button("<|")) Step(-1);
    ImGui::SameLine();
    if (ImGui::Button(playing_ ? "pause" : "play ")) TogglePlay();
    ImGui::SameLine();
    if (ImGui::Button("|>")) Step(1);
    ImGui::SameLine();
    if (ImGui::Button(">>|")) SceneStep(1);
    for (double s : kSpeeds) {
      ImGui::SameLine();
      // Taken before the button, since a click changes speed_ at once; testing again for the pop
      // could leave ImGui's style stack unbalanced.
      const bool on = s == speed_;
      if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.2f, 0.2f, 0.6f, 1));
      if (ImGui::Button(s == 0.25 ? "1/4" : s == 0.5 ? "1/2" : s == 1 ? "1" : "2")) SetSpeed(s);
      if (on) ImGui::PopStyleColor();
    }
    ImGui::Text("page %d of %d, %.2f s%s", page_, total_,
                page_ / static_cast<double>(args_.Options.Fps), ended_ ? " (the end)" : "");
  }

  // Draws the scenes as a strip and turns the mouse's place on it into a page. With 640 pixels for
  // 3200 pages, page 800 is at pixel 160, and a click at 160 asks for page 800.
  void Timeline(float width) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = 40;
    // An invisible item gives the strip its space and its mouse handling; the drawing itself goes
    // straight into the window's list.
    ImGui::InvisibleButton("timeline", ImVec2(width, h));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    static const ImU32 kColours[] = {IM_COL32(85, 85, 85, 255),  IM_COL32(119, 119, 119, 255),
                                     IM_COL32(51, 102, 153, 255), IM_COL32(170, 102, 51, 255),
                                     IM_COL32(51, 170, 102, 255), IM_COL32(170, 51, 170, 255)};
    auto x = [&](int p) { return at.x + std::round(p * width / total_); };
    for (const TScene& s : scenes_) {
      // A gap of one pixel separates neighbours, but a scene of few pages still gets a pixel, so
      // it cannot vanish.
      dl->AddRectFilled(ImVec2(x(s.Start), at.y + 8), ImVec2(std::max(x(s.Start) + 1, x(s.End) - 1),
                        at.y + h - 8), kColours[s.Kind]);
      if (s.N > 0)
        dl->AddRectFilled(ImVec2(x(s.Start), at.y + 8), ImVec2(std::max(x(s.Start) + 1, x(s.ChangeEnd)),
                          at.y + 13), s.Transition == 0 ? IM_COL32(221, 221, 221, 255)
                                                        : IM_COL32(255, 136, 0, 255));
    }
    dl->AddRectFilled(ImVec2(x(page_), at.y), ImVec2(x(page_) + 2, at.y + h),
                      IM_COL32(255, 255, 0, 255));
    // The legend.
    static const char* const kNames[] = {"title", "script page", "dot sphere", "dot logo",
                                         "text burst", "into it: dissolve", "wipe"};
    static const ImU32 kLegend[] = {kColours[1], kColours[2], kColours[3], kColours[4], kColours[5],
                                    IM_COL32(221, 221, 221, 255), IM_COL32(255, 136, 0, 255)};
    // Both ask about the item placed last, so they must be read before the legend adds items of
    // its own.
    const bool active = ImGui::IsItemActive(), hovered = ImGui::IsItemHovered();
    for (int n = 0; n < 7; ++n) {
      if (n) ImGui::SameLine();
      const ImVec2 q = ImGui::GetCursorScreenPos();
      dl->AddRectFilled(ImVec2(q.x, q.y + 3), ImVec2(q.x + 9, q.y + 12), kLegend[n]);
      ImGui::Dummy(ImVec2(11, 13));
      ImGui::SameLine(0, 2);
      ImGui::TextUnformatted(kNames[n]);
    }
    // The strip stays active while the button is held, even with the pointer outside it. Pages out
    // of range are brought back by Seek.
    if (active) {
      const int p = static_cast<int>((ImGui::GetMousePos().x - at.x) / width * total_);
      if (p != page_) Seek(p);
    }
    if (hovered) {
      const int p = static_cast<int>((ImGui::GetMousePos().x - at.x) / width * total_);
      for (const TScene& s : scenes_)
        if (p >= s.Start && p < s.End) {
          if (s.N == 0) ImGui::SetTooltip("the title, %d pages", s.End - s.Start);
          else
            ImGui::SetTooltip("scene %d: %s, into it %s, %d pages", s.N, study::KindName(s.Kind),
                              s.Transition == 0 ? "a plasma dissolve" : "a ragged-edge wipe",
                              s.End - s.Start);
        }
    }
  }

  void VideoPanel() {
    const study::TInfo& i = session_.Info();
    ImGui::Text("CRTC start address %04Xh (the page on screen)", i.StartAddress);
    std::string masks;
    for (uint8_t v : i.MapMask) {
      char b[8];
      std::snprintf(b, sizeof b, "%02Xh ", v);
      masks += b;
    }
    ImGui::Text("Map Mask writes since the page before: %s", masks.c_str());
    ImGui::BeginGroup();
    ImGui::TextUnformatted("the four planes, 80 addresses a row");
    Image(planes_, 1, "planes");
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    for (int n = 0; n < 3; ++n) {
      // The page on screen is the one whose first address the CRTC starts from; between these
      // three addresses none is marked.
      const bool on = kStarts[n] == i.StartAddress;
      char name[32];
      std::snprintf(name, sizeof name, "page at %04Xh", kStarts[n]);
      Image(pages_[n], 1, name, on);
      ImGui::Text("%s%s", name, on ? ": on screen" : "");
    }
    ImGui::EndGroup();
  }

  void FramesPanel() {
    const study::TInfo& i = session_.Info();
    const char* names[] = {"ShownFrame", "IncomingFrame", "MaskFrame (white: bit 7 set)"};
    for (int n = 0; n < 3; ++n) {
      if (n) ImGui::SameLine();
      ImGui::BeginGroup();
      Image(frames_[n], 1, names[n]);
      ImGui::TextUnformatted(names[n]);
      ImGui::EndGroup();
    }
    ImGui::TextUnformatted("The plasma pool (through the DAC):");
    // A picture takes 256 pixels and 8 of spacing, so a width of 800 holds three. At least one is
    // kept, as the remainder below cannot be taken by zero.
    const int per_row = std::max(1, static_cast<int>(ImGui::GetContentRegionAvail().x / 264));
    for (int k = 0; k <= i.PlasmaTop && k < 10; ++k) {
      if (k % per_row) ImGui::SameLine();
      ImGui::BeginGroup();
      char name[32];
      std::snprintf(name, sizeof name, "plasma %d", k);
      // LastPlasma is 255 before a plasma has been picked, which matches no k.
      const bool last = k == i.LastPlasma;
      Image(pool_[k], 1, name, last);
      ImGui::Text("%s%s", name, last ? ": picked last" : "");
      ImGui::EndGroup();
    }
  }

  // The 256 entries as 16 rows of 16 cells, 16 pixels each: column 3 of row 2 is entry 35.
  void DacPanel() {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("dac", ImVec2(256, 256));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int k = 0; k < 256; ++k) {
      const float x = at.x + (k % 16) * 16, y = at.y + (k / 16) * 16;
      const uint32_t c = dac32_[k];
      dl->AddRectFilled(ImVec2(x, y), ImVec2(x + 16, y + 16), c);
      if (session_.UsedEntries()[k]) {
        // The three 8-bit channels add up to at most 765; from about half of that the dot is black
        // so that it shows.
        const bool light = (c & 255) + (c >> 8 & 255) + (c >> 16 & 255) > 380;
        dl->AddRectFilled(ImVec2(x + 6, y + 6), ImVec2(x + 10, y + 10),
                          light ? IM_COL32(0, 0, 0, 255) : IM_COL32(255, 255, 255, 255));
      }
      if (k == pointed_) dl->AddRect(ImVec2(x + 1, y + 1), ImVec2(x + 15, y + 15),
                                     IM_COL32(255, 255, 0, 255), 0, 0, 2);
    }
    if (ImGui::IsItemHovered()) {
      const ImVec2 m = ImGui::GetMousePos();
      const int x = static_cast<int>((m.x - at.x) / 16), y = static_cast<int>((m.y - at.y) / 16);
      if (x >= 0 && x < 16 && y >= 0 && y < 16) Point(y * 16 + x, "DAC", x, y);
    }
    ImGui::TextUnformatted("a dot: used by the page on screen; point at an entry or a pixel");
  }

  void SequencerPanel() {
    const study::TInfo& i = session_.Info();
    // The text is built in one static buffer that the next call overwrites, so a result has to be
    // used before name is called again, as the calls below do.
    auto name = [&](int n, int kind) {
      static char text[96];
      if (n == 0) return "the title (opening scene)";
      const char* t = SceneTable[n - 1].Text;
      std::snprintf(text, sizeof text, "scene %d of 32: %s%s%s%s", n, study::KindName(kind),
                    t ? " \"" : "", t ? t : "", t ? "\"" : "");
      return static_cast<const char*>(text);
    };
    // A negative Elapsed marks the time before the show's own clock runs, when there is no scene
    // to describe.
    if (i.Elapsed < 0) {
      ImGui::TextUnformatted("start-up: the title is on screen; RunShow has not begun");
    } else {
      ImGui::Text("current  %s", name(i.Scene, i.SceneKind));
      ImGui::Text("         Elapsed %d of Duration %d units (%.2f s of %.2f s)", i.Elapsed,
                  i.Duration, i.Elapsed / kUnitsPerSecond, i.Duration / kUnitsPerSecond);
      // A scene without a duration gets an empty bar instead of a division by zero.
      ImGui::ProgressBar(i.Duration > 0 ? std::clamp(static_cast<float>(i.Elapsed) /
                                                         static_cast<float>(i.Duration), 0.0f, 1.0f)
                                        : 0.0f,
                         ImVec2(320, 0), "scene");
      if (i.Incoming >= 0) {
        ImGui::Text("incoming %s", name(i.Incoming, i.IncomingKind));
        ImGui::Text("         Elapsed %d of %d units", i.IncomingElapsed, i.IncomingDuration);
        // The string made for the dissolve level lives until the end of this whole call, so its
        // c_str() may be passed here but not kept in a variable.
        ImGui::Text("changing %s: %d of %d units (%.0f%%)%s", study::KindName(i.Transition),
                    i.TransitionElapsed, i.TransitionLength,
                    std::min(100.0, 100.0 * i.TransitionElapsed / i.TransitionLength),
                    i.Transition == study::kDissolve
                        ? (", Level " + std::to_string(i.DissolveLevel)).c_str() : "");
        ImGui::ProgressBar(std::min(1.0f, static_cast<float>(i.TransitionElapsed) /
                                              static_cast<float>(i.TransitionLength)),
                           ImVec2(320, 0), "transition");
      } else {
        ImGui::TextUnformatted("holding  (no transition)");
      }
    }
    ImGui::Text("clock    ReadClock %u counts (%.3f s)", i.Clock, i.Clock / 1193182.0);
    ImGui::Text("page     %d of %d at %d pages a second", i.Page, total_, args_.Options.Fps);
  }

  void MusicPanel() {
    const study::TInfo& i = session_.Info();
    const uint8_t* module = MusicModule;
    std::string orders;
    int count = 0;
    const uint8_t* order = module + hsc::kOrderOffset;
    // The list ends at its end mark or at its full size, whichever comes first. Both forms print
    // four characters, so the line does not shift as the playing order moves.
    for (int k = 0; k < hsc::kOrderBytes && order[k] != hsc::kOrderEnd; ++k, ++count) {
      char b[8];
      std::snprintf(b, sizeof b, k == i.Order ? "[%2d]" : " %2d ", order[k]);
      orders += b;
    }
    ImGui::Text("order list (%d), playing order %d, pattern %d, row %d, speed %d, tick %llu%s",
                count, i.Order, i.Pattern, i.Row, i.Speed,
                static_cast<unsigned long long>(i.MusicTicks), i.MusicStopped ? " (stopped)" : "");
    ImGui::TextUnformatted(orders.c_str());
    if (i.Pattern >= 0 && i.Pattern < 50) {
      const uint8_t* base = module + hsc::kPatternOffset + i.Pattern * hsc::kPatternBytes;
      // Up to six rows either side of the playing one, cut off at the pattern's ends: row 0 shows
      // 0 to 6, row 63 shows 57 to 63.
      for (int r = std::max(0, i.Row - 6); r < std::min(64, i.Row + 7); ++r) {
        std::string t;
        char b[16];
        std::snprintf(b, sizeof b, "%02d ", r);
        t += b;
        // Every cell as wide as the others: its note (or i and the
        // instrument, or ^^^ for a pause) and its effect.
        for (int ch = 0; ch < 9; ++ch) {
          // Nine channels of two bytes make a row of 18: row 2, channel index 3 is at byte 42. Bit
          // 7 of the first byte makes the second an instrument number; otherwise the second is the
          // effect. Notes 1 to 96 run from C-0 to B-7, so 25 is C-2.
          const uint8_t note = base[r * 18 + ch * 2], fx = base[r * 18 + ch * 2 + 1];
          char fx_text[4] = "..";
          if (!(note & 0x80) && fx) std::snprintf(fx_text, sizeof fx_text, "%02X", fx);
          if (note & 0x80) std::snprintf(b, sizeof b, "| i%02d .. ", fx);
          else if (note == 0) std::snprintf(b, sizeof b, "| ... %s ", fx_text);
          else if (note > 96) std::snprintf(b, sizeof b, "| ^^^ %s ", fx_text);
          else std::snprintf(b, sizeof b, "| %s%d %s ", kNoteNames[(note - 1) % 12], (note - 1) / 12,
                             fx_text);
          t += b;
        }
        if (r == i.Row) ImGui::TextColored(ImVec4(1, 1, 0.4f, 1), "%s", t.c_str());
        else ImGui::TextUnformatted(t.c_str());
      }
    }
    const uint8_t* regs = session_.Opl();
    if (audio_) {
      const auto p = audio_->Peaks();
      // A new peak shows at once and then sinks by an eighth a frame, 800 to 700 to 612, so that
      // short notes can be seen.
      for (int ch = 0; ch < 9; ++ch) peaks_[ch] = std::max(p[ch], peaks_[ch] * 7 / 8);
    }
    ImGui::TextUnformatted("ch  note (F-number, block)  key  mod  car  level");
    for (int ch = 0; ch < 9; ++ch) {
      // The chip's register layout: A0h holds the low eight bits of the F-number, B0h its top two,
      // then three bits of block and the key-on bit. B0h = 2Ah with A0h = 57h is F-number 599,
      // block 2, key on.
      const uint8_t b0 = regs[0xB0 + ch], a0 = regs[0xA0 + ch];
      const int fnum = (b0 & 3) << 8 | a0, block = b0 >> 2 & 7;
      // The low six bits of the 40h registers are attenuation, so 63 minus them is a level that
      // grows with loudness. A channel's carrier is three registers after its modulator.
      ImGui::Text("%d   %-3s (F %4d, B %d)       %-3s  %2d   %2d ", ch + 1,
                  study::ChipNoteName(fnum, block).c_str(), fnum, block,
                  b0 & 0x20 ? "on" : "off", 63 - (regs[0x40 + hsc::kOperatorOffset[ch]] & 63),
                  63 - (regs[0x40 + hsc::kOperatorOffset[ch] + 3] & 63));
      ImGui::SameLine();
      ImGui::ProgressBar(std::min(1.0f, peaks_[ch] / 4096.0f), ImVec2(80, 0), "");
      // Without a sound device there is nothing to mute; the chip's state is shown all the same.
      if (!audio_) continue;
      ImGui::SameLine();
      // The nine rows use the same button labels, and ImGui tells them apart by this id.
      ImGui::PushID(ch);
      const bool muted = mute_ >> ch & 1, solo = solo_ == ch;
      if (muted) ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.6f, 0.2f, 0.2f, 1));
      if (ImGui::Button("mute")) {
        mute_ ^= 1u << ch;
        // A solo would hide the effect of the mute just changed, so it is ended. The mutes set
        // earlier are still in mute_ and take effect again.
        solo_ = -1;
        ApplyMute();
      }
      if (muted) ImGui::PopStyleColor();
      ImGui::SameLine();
      if (solo) ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.2f, 0.2f, 0.6f, 1));
      if (ImGui::Button("solo")) {
        solo_ = solo ? -1 : ch;
        ApplyMute();
      }
      if (solo) ImGui::PopStyleColor();
      ImGui::PopID();
    }
  }

  void MemoryPanel() {
    const study::TInfo& i = session_.Info();
    ImGui::Text("budget %zu bytes, in use %zu, free %zu, %zu blocks", i.Budget, i.InUse,
                i.Budget - i.InUse, i.Blocks);
    ImGui::Text("the pool: %d plasmas, the last picked: %s", i.PlasmaTop + 1,
                i.LastPlasma == 255 ? "none yet" : std::to_string(i.LastPlasma).c_str());
    static const char* const kNames[] = {"", "ShownFrame", "IncomingFrame", "MaskFrame", "plasma",
                                         "current scene", "incoming scene", "transition", "other"};
    // Index means different things by Kind: the number in the pool for a plasma, the kind of scene
    // or transition for the three blocks from current to transition. For the others it is not
    // read.
    for (const study::TBlock& b : session_.Blocks()) {
      std::string what = kNames[b.Kind];
      if (b.Kind == study::kPlasmaBlock) what = "plasma " + std::to_string(b.Index) + " of the pool";
      else if (b.Kind >= study::kCurrentBlock && b.Kind <= study::kTransitionBlock)
        what += std::string(": ") + study::KindName(b.Index);
      ImGui::Text("%-32s %7zu bytes", what.c_str(), b.Bytes);
    }
  }

  // A page takes 80 * 240 = 19200 (4B00h) addresses in each plane, so the three do not overlap and
  // the last ends at EAFFh.
  static constexpr std::array<uint16_t, 3> kStarts = {0x0000, 0x5000, 0xA000};
  SDL_Window* window_;
  SDL_Renderer* renderer_;
  study::Session& session_;
  TArgs args_;
  // Not owned, and null when the study runs silently; its users test it first.
  StudyAudio* audio_;
  uint32_t mute_ = 0;
  int solo_ = -1;
  bool resync_ = false;
  std::array<int32_t, 9> peaks_{};
  int total_ = 0, page_ = 0;
  bool ended_ = false, playing_ = false, quit_ = false;
  // The page asked for, or -1 when nothing is. Page 0 is a real request, so zero cannot stand for
  // none.
  int wanted_ = -1;
  double speed_ = 1;
  TAnchor anchor_{0, 0};
  std::vector<TScene> scenes_;
  std::array<uint32_t, 256> dac32_{};
  TPicture screen_, planes_;
  std::array<TPicture, 3> pages_, frames_;
  std::array<TPicture, 10> pool_;
  int pool_drawn_ = -2;
  std::array<int, 6> shown_ = {1, 1, 1, 1, 1, 1};
  int pointed_ = -1;
  char pointer_[160] = "";
  uint64_t last_frame_ = 0;
};

}  // namespace

// An argument of "--" ends the search, so a --study after it does not count.
bool WantsStudy(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--") return false;
    if (a == "--study") return true;
  }
  return false;
}

// Returns 0 after a normal run or help, 1 when the help text cannot be written or the display or
// window fails, and 2 for bad arguments. Sound is optional: its failure is reported and the study
// goes on.
int RunStudyWindow(const std::vector<std::string>& args) {
  const TArgs a = ParseArgs(args);
  if (a.Help) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (!a.Ok) {
    std::fprintf(stderr, "nulvane: %s\nTry 'nulvane --help' for more information.\n",
                 a.Error.c_str());
    return 2;
  }
  // Tells SDL that the program has its own main; it has to come before SDL_Init.
  SDL_SetMainReady();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "nulvane: no display to show the study on (%s)\n", SDL_GetError());
    return 1;
  }
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{};
  const TSize size = StudyWindowSize(a.Scale, usable.w, usable.h);
  SDL_Window* window = SDL_CreateWindow("Nulvane in the Real Mode: study", SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, size.W, size.H,
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  // As the show's window does: where GL could only be drawn by the CPU (a
  // virtual X server, no graphics driver), SDL's own software renderer.
  SDL_Renderer* renderer = nullptr;
  if (window && GlIsSoftwareOnly(window))
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  // Reached when the first choice was not made or failed. Software is tried once more last, so
  // that a failing accelerated driver still leaves a window.
  if (window && !renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (window && !renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    std::fprintf(stderr, "nulvane: cannot open the study's window (%s)\n", SDL_GetError());
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    return 1;
  }
  // On a screen with more pixels than points everything is drawn at the
  // whole number of pixels a point, so that the pictures' pixels stay whole.
  int ww = 0, wh = 0, ow = 0, oh = 0;
  SDL_GetWindowSize(window, &ww, &wh);
  SDL_GetRendererOutputSize(renderer, &ow, &oh);
  // The whole-number division rounds down: 2.5 pixels a point draws at 2, and below 2 the scale
  // stays at 1.
  if (ww > 0 && ow >= 2 * ww) {
    const float k = static_cast<float>(ow / ww);
    SDL_RenderSetScale(renderer, k, k);
  }
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Keeps ImGui from writing its window layout to a file in the current folder.
  io.IniFilename = nullptr;
  ImGui::StyleColorsDark();
  // The backend handles input and timing here; drawing is done by RenderDrawData, which is why the
  // font texture is made by hand below. It must be in place before the first frame.
  ImGui_ImplSDL2_InitForSDLRenderer(window);
  unsigned char* font_pixels;
  int fw, fh;
  io.Fonts->GetTexDataAsRGBA32(&font_pixels, &fw, &fh);
  SDL_Texture* font = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888,
                                        SDL_TEXTUREACCESS_STATIC, fw, fh);
  SDL_UpdateTexture(font, nullptr, font_pixels, fw * 4);
  // Glyphs are shapes in the alpha channel; without blending, text would be drawn as solid blocks.
  SDL_SetTextureBlendMode(font, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(font, SDL_ScaleModeNearest);
  io.Fonts->SetTexID(font);

  study::Session session(a.Options);
  session.Survey();
  std::unique_ptr<StudyAudio> audio;
  if (a.Sound) {
    audio = std::make_unique<StudyAudio>();
    if (!audio->Open()) {
      std::fprintf(stderr, "nulvane: no sound device; the study runs silently (%s)\n",
                   SDL_GetError());
      audio.reset();
    }
  }
  {
    // The inner scope frees the window's textures while the renderer is still there. Run does not
    // return until Landed has answered -1 or the session is done.
    StudyWindow ui(window, renderer, session, a, audio.get());
    session.Run(a.FirstPage, [&](int page, bool ended) { return ui.Landed(page, ended); });
  }
  // Taken down in the reverse of the order of need: the audio thread stops first, the font's
  // texture goes before its renderer, the renderer before its window, and SDL last.
  audio.reset();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  SDL_DestroyTexture(font);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
