// Our player against AdPlug's, register write for register write and tick
// for tick: the show's tune, the fuzz corpus, small modules made here for
// each effect, and many random ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "hsc/player.h"
#include "hsc/tests/reference.h"

namespace {

using hsc_test::FirstDifference;
using hsc_test::Log;
using hsc_test::PlayOurs;
using hsc_test::PlayReference;

constexpr size_t kOrderAt = 1536;
constexpr size_t kPatternAt = 1587;
constexpr size_t kPatternBytes = 1152;
// Far more than any song here needs: the show's tune loops within 5,000.
constexpr int32_t kMaxTicks = 200000;

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A module in memory: 128 instruments of varied bytes (every key-scale,
// connection and fine-tune case turns up), an order list, empty patterns.
class Module {
 public:
  Module(int patterns, const std::vector<uint8_t>& orders)
      : bytes_(kPatternAt + patterns * kPatternBytes) {
    for (size_t i = 0; i < kOrderAt; ++i) bytes_[i] = static_cast<uint8_t>(i * 37 + (i >> 3));
    std::fill(bytes_.begin() + kOrderAt, bytes_.begin() + kPatternAt, 0xFF);
    std::copy(orders.begin(), orders.end(), bytes_.begin() + kOrderAt);
  }
  Module& Cell(int pattern, int row, int channel, uint8_t note, uint8_t effect) {
    const size_t at = kPatternAt + pattern * kPatternBytes + (row * 9 + channel) * 2;
    bytes_[at] = note;
    bytes_[at + 1] = effect;
    return *this;
  }
  Module& Instrument(int n, int byte, uint8_t value) {
    bytes_[n * 12 + byte] = value;
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Where AdPlug's player reads outside its tables (the order list ends
// before its first pattern, a jump lands on an end or on another jump, an
// instrument cell names a slot past 127) there is nothing to compare with.
bool ReferenceReadsWithin(const std::vector<uint8_t>& m) {
  if (m.size() < kPatternAt + kPatternBytes) return false;
  const size_t patterns = std::min<size_t>((m.size() - kPatternAt) / kPatternBytes, 50);
  auto entry = [&](size_t order) -> uint8_t {
    const uint8_t e = m[kOrderAt + order];
    return (e & 0x7F) > 0x31 || (e & 0x7F) >= patterns ? 0xFF : e;
  };
  if (entry(0) & 0x80) return false;
  for (size_t i = 0; i < 51; ++i) {
    const uint8_t e = entry(i);
    if (e != 0xFF && (e & 0x80) && (entry(e & 0x7F) & 0x80)) return false;
  }
  for (size_t at = kPatternAt; at + 1 < kPatternAt + patterns * kPatternBytes; at += 2)
    if ((m[at] & 0x80) && m[at + 1] > 127) return false;
  return true;
}

// Plays the module in both players until AdPlug says it has ended, and as
// long again; empty when they agree.
std::string Compare(const std::vector<uint8_t>& module, Log* reference_out = nullptr) {
  bool loaded = false;
  const Log reference = PlayReference(module, kMaxTicks, &loaded);
  if (!loaded) return "AdPlug refused the module";
  const Log ours = PlayOurs(module, reference.ticks);
  if (reference_out != nullptr) *reference_out = reference;
  return FirstDifference(reference, ours);
}

TEST(HscPlayer, PlaysTheShowsTuneAsAdPlugDoes) {
  const auto module = ReadFile(NULVANE_SOURCE_DIR "/assets/music.hsc");
  ASSERT_TRUE(ReferenceReadsWithin(module));
  Log reference;
  EXPECT_EQ(Compare(module, &reference), "");
  // The tune comes round (it loops rather than stopping), and it was played
  // through to there: a tune whose first end AdPlug never reports would be
  // compared only up to the cap.
  EXPECT_GE(reference.end_tick, 0);
}

TEST(HscPlayer, PlaysTheFuzzCorpusAsAdPlugDoes) {
  int compared = 0;
  for (const auto& file :
       std::filesystem::directory_iterator(NULVANE_SOURCE_DIR "/fuzz/corpus/module")) {
    const auto module = ReadFile(file.path());
    SCOPED_TRACE(file.path().filename().string());
    if (!ReferenceReadsWithin(module)) {
      // Ours plays what it can and then goes quiet; the sanitizer builds
      // check that it stays within the module while doing so.
      PlayOurs(module, 1000);
      continue;
    }
    EXPECT_EQ(Compare(module), "");
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

struct EffectCase {
  const char* name;
  Module module;
};

std::vector<EffectCase> EffectCases() {
  std::vector<EffectCase> cases;
  {
    // Every octave and semitone, fine tunes from instruments, and the two
    // kinds of key-off: 7Fh and every note byte past B-7.
    Module m(1, {0});
    for (int i = 0; i < 64; ++i) m.Cell(0, i, i % 9, static_cast<uint8_t>(1 + i * 3 % 96), 0);
    m.Cell(0, 40, 0, 0x7F, 0).Cell(0, 41, 1, 0x61, 0).Cell(0, 42, 2, 0x7E, 0);
    m.Cell(0, 43, 0, 0x60, 0).Cell(0, 44, 8, 0x01, 0);
    cases.push_back({"notes_and_key_offs", m});
  }
  {
    // Slides: alone they move the sounding pitch, and they add up; beside
    // a note they shift it; beside a key-off they move the silent pitch;
    // far enough they run past zero and past the top of the F-number.
    Module m(1, {0});
    m.Cell(0, 0, 0, 0x30, 0).Cell(0, 1, 0, 0, 0x13).Cell(0, 2, 0, 0, 0x13);
    m.Cell(0, 3, 0, 0, 0x22).Cell(0, 4, 0, 0x30, 0x15).Cell(0, 5, 0, 0, 0x10);
    m.Cell(0, 6, 0, 0x7F, 0x26).Cell(0, 7, 0, 0, 0x12).Cell(0, 8, 0, 0x31, 0x2F);
    for (int r = 0; r < 40; ++r) m.Cell(0, 10 + r, 1, 0, 0x2F);   // 0 and below
    for (int r = 0; r < 50; ++r) m.Cell(0, r, 2, r == 0 ? 0x60 : 0, 0x1F);  // B-7 up
    m.Cell(0, 60, 1, 0x20, 0).Cell(0, 61, 2, 0x20, 0x1F);
    cases.push_back({"slides", m});
  }
  {
    // Carrier, modulator and both: on instruments of either connection
    // (only an additive one has its modulator set by Cx), key-scale bits
    // kept through the loader's bit swap.
    Module m(1, {0});
    for (int ch = 0; ch < 9; ++ch) {
      m.Instrument(ch, 8, static_cast<uint8_t>(ch & 1));
      m.Instrument(ch, 2, static_cast<uint8_t>(ch * 0x1B));
      m.Instrument(ch, 3, static_cast<uint8_t>(0xFF - ch * 0x1B));
      m.Cell(0, 0, ch, 0x30, static_cast<uint8_t>(0xA0 + ch));
      m.Cell(0, 1, ch, 0, static_cast<uint8_t>(0xB0 + 15 - ch));
      m.Cell(0, 2, ch, 0, static_cast<uint8_t>(0xC0 + ch));
      m.Cell(0, 3, ch, 0, 0xCF);
    }
    cases.push_back({"volumes", m});
  }
  {
    // Fade-in over 31 rows on every channel, through instrument changes,
    // volume effects and a second fade started midway.
    Module m(1, {0});
    m.Cell(0, 0, 0, 0x30, 0x03).Cell(0, 0, 3, 0x33, 0);
    m.Cell(0, 5, 1, 0x80, 0x41).Cell(0, 6, 2, 0, 0xA7).Cell(0, 7, 4, 0x34, 0xC2);
    m.Cell(0, 20, 5, 0, 0x03).Cell(0, 22, 6, 0x80, 0x11).Cell(0, 23, 7, 0x40, 0x15);
    cases.push_back({"fade_in", m});
  }
  {
    // Feedback on either connection; instrument changes on a sounding
    // channel, then notes and key-offs on the new instrument.
    Module m(1, {0});
    m.Instrument(0, 8, 0x01).Instrument(1, 8, 0x0E);
    m.Cell(0, 0, 0, 0x30, 0x6F).Cell(0, 0, 1, 0x31, 0x60).Cell(0, 1, 0, 0, 0x65);
    m.Cell(0, 2, 0, 0x80, 0x05).Cell(0, 3, 0, 0x7F, 0).Cell(0, 4, 0, 0x35, 0x63);
    m.Cell(0, 5, 1, 0x80, 0x7F).Cell(0, 6, 1, 0, 0x13).Cell(0, 7, 1, 0x80, 0x00);
    m.Cell(0, 8, 1, 0x36, 0);
    cases.push_back({"feedback_and_instruments", m});
  }
  {
    // Speeds from one tick a row to sixteen, set where the row's other
    // cells also do things.
    Module m(1, {0});
    const uint8_t speeds[] = {0xF0, 0xF2, 0xFF, 0xF1, 0xF7};
    for (int i = 0; i < 5; ++i)
      m.Cell(0, i * 4, i, static_cast<uint8_t>(0x30 + i), speeds[i])
          .Cell(0, i * 4 + 1, 8, 0x40, 0x11);
    cases.push_back({"speeds", m});
  }
  {
    // Breaks, Dx (the row after it is the next order after order x), both
    // in one row, Dx on the last row, a jump entry in the order list and
    // the end of the list.
    Module m(3, {0, 1, 2, 1, 0, 0x81});
    m.Cell(0, 0, 0, 0x30, 0).Cell(0, 1, 0, 0, 0x01);
    m.Cell(1, 0, 1, 0x31, 0).Cell(1, 1, 1, 0x32, 0xD3).Cell(1, 1, 2, 0, 0x01);
    m.Cell(2, 0, 2, 0x33, 0).Cell(2, 63, 2, 0x34, 0xD0);
    cases.push_back({"breaks_and_jumps", m});
  }
  {
    // Six-voice mode: drums on channels 6-8 keyed through BDh, melodic
    // notes beside them, a drum's key-off, then back to nine voices.
    Module m(1, {0});
    m.Cell(0, 0, 0, 0x30, 0x05).Cell(0, 1, 6, 0x30, 0).Cell(0, 1, 7, 0x31, 0);
    m.Cell(0, 2, 8, 0x32, 0).Cell(0, 3, 6, 0x33, 0).Cell(0, 3, 2, 0x34, 0x21);
    m.Cell(0, 4, 7, 0x7F, 0).Cell(0, 5, 8, 0, 0x12).Cell(0, 6, 3, 0, 0x06);
    m.Cell(0, 7, 6, 0x30, 0).Cell(0, 8, 7, 0x30, 0x05).Cell(0, 9, 6, 0x30, 0);
    cases.push_back({"six_voices", m});
  }
  {
    // Effects the player does not know do nothing, with or without a note.
    Module m(1, {0});
    const uint8_t unknown[] = {0x00, 0x02, 0x04, 0x07, 0x0F, 0x31, 0x4F, 0x55,
                               0x7A, 0x83, 0x9C, 0xE1, 0xEF};
    for (int i = 0; i < 13; ++i)
      m.Cell(0, i, i % 9, i % 2 ? 0x30 : 0, unknown[i]).Cell(0, i + 20, i % 9, 0x31, 0);
    cases.push_back({"unknown_effects", m});
  }
  return cases;
}

TEST(HscPlayer, PlaysEachEffectAsAdPlugDoes) {
  for (const EffectCase& c : EffectCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ReferenceReadsWithin(c.module.Bytes()));
    EXPECT_EQ(Compare(c.module.Bytes()), "");
  }
}

// Random modules of one to four patterns: every note and effect byte, dense
// and sparse, some with the breaks and jumps that cut songs short and some
// without, so that long songs and their slides and fades are played too.
std::vector<uint8_t> RandomModule(uint32_t seed) {
  std::mt19937 rng(seed);
  auto below = [&](uint32_t n) { return static_cast<uint8_t>(rng() % n); };
  const int patterns = 1 + below(4);
  const int orders = 1 + below(8);
  std::vector<uint8_t> order_list(orders);
  for (uint8_t& o : order_list) o = below(patterns);
  if (orders > 1 && below(3) == 0)
    order_list.back() = static_cast<uint8_t>(0x80 | below(std::min(patterns, orders - 1)));
  Module m(patterns, order_list);
  for (int i = 0; i < 1536; ++i) m.Instrument(i / 12, i % 12, below(256));
  const bool control_flow = below(2) == 0;
  const int sparseness = 1 + below(8);
  for (int p = 0; p < patterns; ++p)
    for (int cell = 0; cell < 576; ++cell) {
      uint8_t note = 0, effect = 0;
      if (below(sparseness) == 0) {
        const int kind = below(10);
        note = kind < 7 ? 1 + below(96) : kind == 7 ? 0x7F : kind == 8 ? 0x80 : 1 + below(126);
      }
      if (below(sparseness) == 0) effect = below(256);
      if (note & 0x80) {
        effect = below(128);
      } else if ((effect & 0xF0) == 0xD0) {
        effect = control_flow ? static_cast<uint8_t>(0xD0 | below(orders)) : 0;
      } else if (effect == 0x01 && !control_flow) {
        effect = 0;
      }
      m.Cell(p, cell / 9, cell % 9, note, effect);
    }
  return m.Bytes();
}

TEST(HscPlayer, PlaysRandomModulesAsAdPlugDoes) {
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    const auto module = RandomModule(seed);
    ASSERT_TRUE(ReferenceReadsWithin(module)) << "seed " << seed;
    const std::string difference = Compare(module);
    ASSERT_EQ(difference, "") << "seed " << seed;
  }
}

// A chip that keeps its registers, to see what state the player leaves.
class RegisterChip final : public hsc::Opl {
 public:
  void Write(uint8_t reg, uint8_t value) override {
    regs[reg] = value;
    ++writes;
  }
  std::array<uint8_t, 256> regs{};
  int writes = 0;
};

TEST(HscPlayer, StopSilencesEveryChannel) {
  Module m(1, {0});
  m.Cell(0, 0, 0, 0x30, 0x05);
  for (int ch = 0; ch < 9; ++ch) m.Cell(0, 1, ch, static_cast<uint8_t>(0x30 + ch), 0);
  RegisterChip chip;
  hsc::Player player(chip);
  player.Start(m.Bytes().data(), m.Bytes().size());
  for (int i = 0; i < 4; ++i) player.Tick();
  ASSERT_NE(chip.regs[0xB0] & 0x20, 0);  // a note is sounding
  ASSERT_NE(chip.regs[0xBD] & 0x10, 0);  // and the bass drum
  player.Stop();
  EXPECT_FALSE(player.Playing());
  const uint8_t ops[] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
  for (int ch = 0; ch < 9; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(chip.regs[0xB0 + ch] & 0x20, 0);
    for (const int op : {ops[ch] + 0, ops[ch] + 3}) {
      EXPECT_EQ(chip.regs[0x40 + op] & 0x3F, 0x3F);
      EXPECT_EQ(chip.regs[0x80 + op] & 0x0F, 0x0F);  // fastest release
    }
  }
  EXPECT_EQ(chip.regs[0xBD] & 0x1F, 0);
  // Ticks after Stop play nothing.
  const int writes = chip.writes;
  for (int i = 0; i < 100; ++i) player.Tick();
  EXPECT_EQ(chip.writes, writes);
}

TEST(HscPlayer, ModulesTheReferenceCannotPlayStayQuietAndInBounds) {
  // The sanitizer builds check every read below stays within the vector.
  Module first_order_ends(1, {0xFF});
  first_order_ends.Cell(0, 0, 0, 0x30, 0);
  Module jump_onto_jump(2, {0, 0x82, 0x81});
  jump_onto_jump.Cell(0, 0, 0, 0x30, 0x01);
  Module instrument_past_127(1, {0});
  instrument_past_127.Cell(0, 0, 0, 0x80, 0xFF).Cell(0, 1, 0, 0x30, 0x03);
  for (const Module* m : {&first_order_ends, &jump_onto_jump, &instrument_past_127}) {
    ASSERT_FALSE(ReferenceReadsWithin(m->Bytes()));
    RegisterChip chip;
    hsc::Player player(chip);
    player.Start(m->Bytes().data(), m->Bytes().size());
    for (int i = 0; i < 2000; ++i) player.Tick();
  }
  // The two broken order lists end in silence rather than in a loop of
  // nothing.
  for (const Module* m : {&first_order_ends, &jump_onto_jump}) {
    RegisterChip chip;
    hsc::Player player(chip);
    player.Start(m->Bytes().data(), m->Bytes().size());
    for (int i = 0; i < 200; ++i) player.Tick();
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(chip.regs[0xB0] & 0x20, 0);
  }

  // Too short for one pattern: nothing is written, nothing plays.
  const std::vector<uint8_t> short_module(kPatternAt + kPatternBytes - 1, 0);
  RegisterChip chip;
  hsc::Player player(chip);
  player.Start(short_module.data(), short_module.size());
  player.Start(nullptr, 0);
  for (int i = 0; i < 10; ++i) player.Tick();
  EXPECT_FALSE(player.Playing());
  EXPECT_EQ(chip.writes, 0);
}

TEST(HscPlayer, StartingAgainPlaysFromTheTop) {
  const auto module = RandomModule(7);
  const Log once = PlayOurs(module, 500);
  // A second player that played something else first, then starts this
  // module: from the same state, the same writes.
  hsc_test::Log again;
  struct Chip final : hsc::Opl {
    Log* log;
    int32_t tick = -1;
    void Write(uint8_t reg, uint8_t value) override { log->writes.push_back({tick, reg, value}); }
  } chip;
  chip.log = &again;
  hsc::Player player(chip);
  const auto other = RandomModule(8);
  player.Start(other.data(), other.size());
  for (int i = 0; i < 300; ++i) player.Tick();
  again.writes.clear();
  player.Start(module.data(), module.size());
  for (chip.tick = 0; chip.tick < 500; ++chip.tick) player.Tick();
  EXPECT_EQ(FirstDifference(once, again), "");
}

}  // namespace
