// nulvane-dump: the machine's parts at chosen pages of a show on the
// capture's virtual clock (1/fps of a second a page, from 0), for looking
// at and for the tests that check what the study mode shows.
//
//   nulvane-dump --seed=N [--fps=N] [--memory=KB] --page=N[,N...] DIR
//
// For each page, DIR/N/ holds raw bytes:
//   page-0000.bin page-5000.bin page-a000.bin  the three video pages decoded
//                                              as the VGA shows them (320x240)
//   shown.bin incoming.bin mask.bin            the three frames (256x240)
//   pool-K.bin                                 each plasma of the pool
//   dac.bin                                    the DAC, 256 x (R, G, B), 6-bit
//   info.json                                  the start address, the Map Mask
//                                              writes of the presentation, the
//                                              pool's top and last pick, the
//                                              page's hash

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "display/palette.h"
#include "gen/plasma.h"
#include "host/web/page_hash.h"
#include "pc/machine.h"
#include "show/program.h"
#include "support/std_fds.h"

namespace {

constexpr char kUsage[] =
    "Usage: nulvane-dump --seed=N [--fps=N] [--memory=KB] --page=N[,N...] DIR\n"
    "Runs the show on the capture's virtual clock and writes, for each page\n"
    "named, DIR/PAGE/: the three video pages decoded (page-0000.bin,\n"
    "page-5000.bin, page-a000.bin, 320x240), the frames (shown.bin,\n"
    "incoming.bin, mask.bin, 256x240), the pool (pool-K.bin), the DAC (dac.bin,\n"
    "6-bit R, G, B) and info.json. Pages are numbered from 0.\n";

// Takes a whole number within both bounds, the bounds included. Empty text fails, and so does
// "12x", because from_chars stops before the x. `value` may have been changed even when this
// returns false.
template <typename T>
bool Number(std::string_view text, T& value, T least, T most) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= least &&
         value <= most;
}

void Write(const std::filesystem::path& path, const uint8_t* bytes, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Runs inside the flip listener, so the frames and the pool are read as they stand at that flip. A
// write error is thrown out through RunProgram to the catch in main.
void Dump(const std::filesystem::path& dir, uint64_t page, const pc::Machine& m,
          const std::vector<uint8_t>& map_mask) {
  std::filesystem::create_directories(dir);
  std::vector<uint8_t> decoded(320 * 240);
  for (uint16_t start : {0x0000, 0x5000, 0xA000}) {
    char name[32];
    // Lower-case hexadecimal padded to four digits: 0xA000 becomes page-a000.bin.
    std::snprintf(name, sizeof name, "page-%04x.bin", start);
    pc::DecodePage(m.vga, start, decoded.data());
    Write(dir / name, decoded.data(), decoded.size());
  }
  Write(dir / "shown.bin", ShownFrame->Data(), kFrameBytes);
  Write(dir / "incoming.bin", IncomingFrame->Data(), kFrameBytes);
  Write(dir / "mask.bin", MaskFrame->Data(), kFrameBytes);
  // PlasmaTop is the last index in use, not a count: at 3 this writes pool-0 to pool-3, and below
  // 0 it writes nothing.
  for (int i = 0; i <= PlasmaTop; ++i)
    Write(dir / ("pool-" + std::to_string(i) + ".bin"), PlasmaPool[i]->Data(), kFrameBytes);
  // The same colours in two depths: the 6-bit values go to dac.bin, the widened ones only into the
  // page's hash.
  std::vector<uint8_t> dac6(768), rgb8(768);
  for (int i = 0; i < 256; ++i) {
    const TRgb6 c = m.vga.Dac()[i];
    const uint8_t six[3] = {c.R, c.G, c.B};
    for (int k = 0; k < 3; ++k) {
      // Three bytes a colour, so colour 10 starts at byte 30.
      dac6[3 * i + k] = six[k];
      rgb8[3 * i + k] = Widen6To8(six[k]);
    }
  }
  Write(dir / "dac.bin", dac6.data(), dac6.size());
  std::vector<uint8_t> screen(320 * 240);
  m.vga.ScanOut(screen.data());
  std::string masks;
  for (uint8_t v : map_mask) masks += (masks.empty() ? "" : ", ") + std::to_string(v);
  // Sixteen hexadecimal digits and the closing zero.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(PageHash(screen.data(), screen.size(), rgb8.data())));
  std::ofstream info(dir / "info.json");
  info << "{\"page\": " << page << ", \"start_address\": " << m.vga.StartAddress()
       << ", \"map_mask\": [" << masks << "], \"plasma_top\": " << PlasmaTop
       << ", \"last_plasma\": " << int{LastPlasma} << ", \"hash\": \"" << hash << "\"}\n";
  if (!info) throw std::runtime_error("cannot write " + (dir / "info.json").string());
}

}  // namespace

int main(int argc, char** argv) {
  if (!EnsureStandardDescriptors()) return 1;
  // A memory_kb of 0 means the option was not given, since --memory takes 1 at the least.
  uint32_t seed = 0, memory_kb = 0;
  int fps = 60;
  bool has_seed = false;
  std::vector<uint64_t> pages;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Matches the form --name=VALUE alone and returns the text after the '='. "--seed=" gives an
    // empty value, which Number refuses, and a bare "--seed" falls through to the error at the end
    // of the chain.
    auto value = [&](std::string_view name) -> const char* {
      if (a.substr(0, name.size() + 1) == std::string(name) + "=") return argv[i] + name.size() + 1;
      return nullptr;
    };
    bool ok = true;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (const char* v = value("--seed")) {
      ok = Number<uint32_t>(v, seed, 0, 4294967295u);
      has_seed = true;
    } else if (const char* v = value("--fps")) {
      ok = Number(std::string_view(v), fps, 1, 1000);
    } else if (const char* v = value("--memory")) {
      ok = Number<uint32_t>(v, memory_kb, 1, 1048576);
    } else if (const char* v = value("--page")) {
      std::string_view list = v;
      while (ok) {
        // For "3,7" the comma is at 1, so "3" is read first and "7" on the next round. A trailing
        // comma leaves an empty piece, which fails. Repeated --page options add to the same list.
        const size_t comma = list.find(',');
        uint64_t p = 0;
        ok = Number<uint64_t>(list.substr(0, comma), p, 0, 1u << 30);
        pages.push_back(p);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
      }
    } else if (!a.empty() && a[0] != '-' && dir.empty()) {
      // A second free word fails, because `dir` is no longer empty.
      dir = a;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "nulvane-dump: cannot take '%s'\n%s", argv[i], kUsage);
      return 2;
    }
  }
  if (!has_seed || pages.empty() || dir.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The flip listener compares the running page with pages[next] alone, so a number out of order
  // would be passed over.
  std::sort(pages.begin(), pages.end());

  pc::Machine machine(memory_kb ? size_t{memory_kb} * 1024 : pc::MemoryBudget::kDefaultBytes);
  pc::VirtualClock clock;
  pc::SilentMusic silence;
  pc::NullConsole console;
  machine.clock = &clock;
  machine.music = &silence;
  machine.console = &console;
  // The seed goes in as the machine's time of day, which makes a run repeatable.
  machine.time_of_day = seed;
  std::vector<uint8_t> map_mask;
  bool map_mask_selected = false;
  // On the VGA, port 0x3C4 selects a sequencer register and 0x3C5 writes to it; register 2 is the
  // Map Mask. The selection lasts until the next write to 0x3C4, so several data writes after a
  // single selection are all recorded.
  machine.vga.SetPortListener([&](uint16_t port, uint8_t value) {
    if (port == 0x3C4) map_mask_selected = (value & 7) == 2;
    else if (port == 0x3C5 && map_mask_selected) map_mask.push_back(value);
  });
  uint64_t page = 0;
  size_t next = 0;
  try {
    // The order matters: the page is dumped with its own number and the mask writes since the flip
    // before it, and only then are the list, the number and the clock moved on.
    machine.vga.SetFlipListener([&] {
      // A loop and not a single test, so a page named twice is stepped over and does not block the
      // later ones.
      while (next < pages.size() && pages[next] == page) {
        Dump(std::filesystem::path(dir) / std::to_string(page), page, machine, map_mask);
        ++next;
      }
      map_mask.clear();
      ++page;
      // The time is worked out from the page's number and not added up step by step, so rounding
      // cannot build up.
      clock.Set(static_cast<uint32_t>(pc::PageCounts(page, fps)));
    });
    pc::MachineScope scope(machine);
    RunProgram();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nulvane-dump: %s\n", e.what());
    return 1;
  }
  // `page` is now the number of flips, and pages[next] the first one not reached. If a show had
  // 100 pages and 50 and 100 were asked for, page 50 would be written and 100 reported, with
  // status 1.
  if (next < pages.size()) {
    std::fprintf(stderr, "nulvane-dump: the show has %llu pages; there is no page %llu\n",
                 static_cast<unsigned long long>(page),
                 static_cast<unsigned long long>(pages[next]));
    return 1;
  }
  return 0;
}
