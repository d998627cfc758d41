// The show in the page's study mode (host/study/session.h): the session
// gives the thread back at every page it lands on (through Asyncify) until
// the page's study script names the next page to go to. The script reads
// the panels' numbers and pictures through the calls below.
//
// The sound is the study worklet's (study_fm_worklet.cpp).

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "host/fm/music_gain.h"
#include "host/study/session.h"
#include "show/sequencer.h"

EM_ASYNC_JS(int, nv_study_landed, (int page, int ended), {
  return await Module.study.landed(page, ended);
});

namespace {

std::unique_ptr<study::Session> session;

// The numbers of study::TInfo as 32-bit words, in the order the page's
// script reads them.
std::array<int32_t, 64> info_words;
std::vector<int32_t> block_words;
std::string hash;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int nv_study_options(int fps, uint32_t seed, uint32_t memory_kb) {
  if (fps < 1 || fps > 1000 || memory_kb > 1024 * 1024) return 0;
  session = std::make_unique<study::Session>(study::TOptions{fps, seed, size_t{memory_kb} * 1024});
  return 1;
}

// The first pass: the number of pages; two bytes a page (current scene,
// incoming scene) through nv_study_survey_scenes.
EMSCRIPTEN_KEEPALIVE int nv_study_survey() { return session->Survey(); }
EMSCRIPTEN_KEEPALIVE const int8_t* nv_study_survey_scenes() {
  return session->SurveyScenes().data();
}

// Runs the show for as long as the page studies it, landing first on page
// `first`.
EMSCRIPTEN_KEEPALIVE void nv_study_run(int first) {
  session->Run(first, [](int page, bool ended) { return nv_study_landed(page, ended); });
}

EMSCRIPTEN_KEEPALIVE const int32_t* nv_study_info() {
  const study::TInfo& i = session->Info();
  auto& w = info_words;
  w.fill(0);
  w[0] = i.Page;
  w[1] = i.Ended;
  w[2] = i.StartAddress;
  w[3] = static_cast<int32_t>(std::min<size_t>(i.MapMask.size(), 8));
  for (size_t k = 0; k < i.MapMask.size() && k < 8; ++k) w[4 + k] = i.MapMask[k];
  const int32_t rest[] = {i.Scene, i.Elapsed, i.Duration, i.Incoming, i.IncomingElapsed,
                          i.IncomingDuration, i.Transition, i.TransitionElapsed,
                          i.TransitionLength, i.DissolveLevel, static_cast<int32_t>(i.Clock),
                          i.PlasmaTop, i.LastPlasma, static_cast<int32_t>(i.Budget),
                          static_cast<int32_t>(i.InUse), static_cast<int32_t>(i.Blocks), i.Order,
                          i.Row, i.Pattern, i.Speed, static_cast<int32_t>(i.MusicTicks),
                          i.MusicStopped, i.SceneKind, i.IncomingKind};
  std::copy(std::begin(rest), std::end(rest), w.begin() + 12);
  return w.data();
}
EMSCRIPTEN_KEEPALIVE const uint32_t* nv_study_picture() { return session->PictureRgba(); }
EMSCRIPTEN_KEEPALIVE const uint8_t* nv_study_dac() { return session->Dac(); }
EMSCRIPTEN_KEEPALIVE const uint8_t* nv_study_opl() { return session->Opl(); }
EMSCRIPTEN_KEEPALIVE const uint32_t* nv_study_key_ons() { return session->KeyOns(); }
// Four words a live block: address, size, study::TBlockKind, index.
EMSCRIPTEN_KEEPALIVE const int32_t* nv_study_blocks() {
  block_words.clear();
  for (const study::TBlock& b : session->Blocks())
    block_words.insert(block_words.end(), {static_cast<int32_t>(b.Address),
                                           static_cast<int32_t>(b.Bytes), b.Kind, b.Index});
  return block_words.data();
}
EMSCRIPTEN_KEEPALIVE int nv_study_block_count() {
  return static_cast<int>(session->Blocks().size());
}
EMSCRIPTEN_KEEPALIVE const uint8_t* nv_study_plane(int p) { return session->Plane(p); }
EMSCRIPTEN_KEEPALIVE const uint8_t* nv_study_page(int start) {
  return session->DecodedPage(static_cast<uint16_t>(start));
}
EMSCRIPTEN_KEEPALIVE const uint8_t* nv_study_frame(int which) { return session->Frame(which); }
// A panel's picture in the DAC's colours (study::Session::Image); with
// `only_if_changed`, null when it is the one the last call for it gave.
EMSCRIPTEN_KEEPALIVE const uint32_t* nv_study_image(int which, int only_if_changed) {
  int w, h;
  return session->Image(which, w, h, only_if_changed != 0);
}
EMSCRIPTEN_KEEPALIVE const uint8_t* nv_study_used() { return session->UsedEntries(); }

// The scene table: entry n's Op and Transition at 2(n-1), 2(n-1)+1.
EMSCRIPTEN_KEEPALIVE const uint8_t* nv_study_scene_table() {
  static uint8_t table[2 * kSceneCount];
  for (int i = 0; i < kSceneCount; ++i) {
    table[2 * i] = static_cast<uint8_t>(SceneTable[i].Op);
    table[2 * i + 1] = static_cast<uint8_t>(SceneTable[i].Transition);
  }
  return table;
}
// Entry n's text (code page 866), or null.
EMSCRIPTEN_KEEPALIVE const char* nv_study_scene_text(int n) {
  return n >= 1 && n <= kSceneCount ? SceneTable[n - 1].Text : nullptr;
}
EMSCRIPTEN_KEEPALIVE const char* nv_study_hash() {
  hash = session->Hash();
  return hash.c_str();
}
EMSCRIPTEN_KEEPALIVE const uint8_t* nv_study_module() { return MusicModule; }
EMSCRIPTEN_KEEPALIVE int nv_study_module_size() { return static_cast<int>(kMusicModuleBytes); }
EMSCRIPTEN_KEEPALIVE int nv_study_gain() { return kMusicGainQ16; }

}  // extern "C"
