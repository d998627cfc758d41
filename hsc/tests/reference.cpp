#include "hsc/tests/reference.h"

#include <adplug/fprovide.h>
#include <adplug/hsc.h>
#include <adplug/opl.h>
#include <binstr.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "hsc/player.h"

namespace hsc_test {

namespace {

// AdPlug's loader checks the name's extension, then reads the bytes given.
class MemoryProvider final : public CFileProvider {
 public:
  explicit MemoryProvider(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  binistream* open(std::string) const override {
    // An input stream only reads through the pointer it is given.
    return new binisstream(const_cast<uint8_t*>(bytes_.data()), bytes_.size());
  }
  void close(binistream* stream) const override { delete stream; }

 private:
  const std::vector<uint8_t>& bytes_;
};

class ReferenceChip final : public Copl {
 public:
  explicit ReferenceChip(Log& log) : log_(log) {}
  void write(int reg, int val) override {
    log_.writes.push_back(
        {tick, static_cast<uint8_t>(reg), static_cast<uint8_t>(val)});
  }
  void init() override {}
  int32_t tick = -1;

 private:
  Log& log_;
};

class OurChip final : public hsc::Opl {
 public:
  explicit OurChip(Log& log) : log_(log) {}
  void Write(uint8_t reg, uint8_t value) override { log_.writes.push_back({tick, reg, value}); }
  int32_t tick = -1;

 private:
  Log& log_;
};

std::string Describe(const Write* w) {
  if (w == nullptr) return "nothing";
  char text[48];
  std::snprintf(text, sizeof text, "tick %d reg %02Xh = %02Xh", w->tick, w->reg, w->value);
  return text;
}

}  // namespace

Log PlayReference(const std::vector<uint8_t>& module, int32_t max_ticks, bool* loaded) {
  Log log;
  ReferenceChip chip(log);
  // The player reads its copy of each channel's B0h register on a key-off
  // before any note has set it; its constructor leaves that copy as the
  // memory was. Zeroed memory makes that first key-off write 00h, as a
  // freshly reset chip would hold, instead of whatever was there before.
  alignas(ChscPlayer) static unsigned char storage[sizeof(ChscPlayer)];
  std::memset(storage, 0, sizeof storage);
  ChscPlayer& player = *new (storage) ChscPlayer(&chip);
  struct Destroy {
    ChscPlayer& p;
    ~Destroy() { p.~ChscPlayer(); }
  } destroy{player};
  const MemoryProvider provider(module);
  *loaded = player.load("module.hsc", provider);
  if (!*loaded) return log;
  int32_t until = max_ticks;
  for (chip.tick = 0; chip.tick < until; ++chip.tick) {
    const bool more = player.update();
    log.ticks = chip.tick + 1;
    if (!more && log.end_tick < 0) {
      log.end_tick = chip.tick;
      until = std::min(max_ticks, 2 * (chip.tick + 1));
    }
  }
  return log;
}

Log PlayOurs(const std::vector<uint8_t>& module, int32_t ticks) {
  Log log;
  OurChip chip(log);
  hsc::Player player(chip);
  player.Start(module.data(), module.size());
  for (chip.tick = 0; chip.tick < ticks; ++chip.tick) {
    player.Tick();
    log.ticks = chip.tick + 1;
    if (player.Looped() && log.end_tick < 0) log.end_tick = chip.tick;
  }
  return log;
}

std::string FirstDifference(const Log& reference, const Log& ours) {
  const std::vector<Write>& a = reference.writes;
  const std::vector<Write>& b = ours.writes;
  const size_t common = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < common && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) {
    if (reference.end_tick != ours.end_tick)
      return "same writes, but the song ends at tick " + std::to_string(reference.end_tick) +
             " in AdPlug and at " + std::to_string(ours.end_tick) + " in ours (-1: never)";
    return "";
  }
  std::string text = "write " + std::to_string(i) + ": AdPlug " +
                     Describe(i < a.size() ? &a[i] : nullptr) + ", ours " +
                     Describe(i < b.size() ? &b[i] : nullptr) + "\n  context (AdPlug | ours):";
  for (size_t j = i > 12 ? i - 12 : 0; j < i + 6 && (j < a.size() || j < b.size()); ++j) {
    text += "\n  " + std::to_string(j) + (j == i ? " > " : "   ") +
            Describe(j < a.size() ? &a[j] : nullptr) + " | " +
            Describe(j < b.size() ? &b[j] : nullptr);
  }
  return text;
}

}  // namespace hsc_test
