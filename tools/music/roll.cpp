#include "tools/music/roll.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>

namespace {

// The tune's bar is two seconds whatever the pace of its rows (twelve of
// three ticks, six of six, four of nine), and some bars end on a row one
// tick longer to stay on the scenes' grid: a bar line goes at the first row
// that starts at least this many ticks after the last one.
constexpr int kTicksPerBar = 36;
constexpr int kPxPerSemitone = 2;
constexpr int kLeftMargin = 14;
constexpr int kTopMargin = 16;
constexpr int kLanePad = 3;
constexpr int kLegendHeight = 12;
constexpr int kMinLaneSemitones = 6;  // room for a drum lane's single note

// Palette: fixed greys, then eight shades for each instrument colour.
constexpr uint8_t kBackground = 0, kLaneLine = 1, kOrderLine = 2,
                  kBarLine = 3, kText = 4, kLaneFill = 5, kMark = 6;
constexpr int kMarkHeight = 8;  // the band of mark labels under the legend
constexpr int kFirstHue = 16;
constexpr int kShades = 8;
constexpr int kHues = (256 - kFirstHue) / kShades;  // 30

// 3x5 digits for order, pattern, channel and instrument numbers, 'P' for
// patterns and 'A' for the pitch lines.
constexpr std::array<uint16_t, 12> kGlyph = {
    0x7B6F, 0x2C97, 0x73E7, 0x72CF, 0x5BC9, 0x79CF,
    0x79EF, 0x7249, 0x7BEF, 0x7BCF,
    0x7BE4,   // 'P'
    0x2BED};  // 'A'

void Plot(TIndexedImage& img, int x, int y, uint8_t colour) {
  if (x >= 0 && y >= 0 && x < img.Width && y < img.Height)
    img.Pixels[static_cast<size_t>(y) * img.Width + x] = colour;
}

void Fill(TIndexedImage& img, int x0, int y0, int x1, int y1, uint8_t c) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) Plot(img, x, y, c);
}

void DrawGlyph(TIndexedImage& img, int x, int y, int glyph, uint8_t c) {
  for (int row = 0; row < 5; ++row)
    for (int col = 0; col < 3; ++col)
      if (kGlyph[glyph] >> (14 - row * 3 - col) & 1) Plot(img, x + col, y + row, c);
}

// Draws text of digits, 'P' and 'A'; returns the x after it.
int DrawLabel(TIndexedImage& img, int x, int y, const std::string& text,
              uint8_t c) {
  for (char ch : text) {
    DrawGlyph(img, x, y, ch == 'P' ? 10 : ch == 'A' ? 11 : ch - '0', c);
    x += 4;
  }
  return x;
}

TRgb6 Hue(int index, int shade) {
  // Hues spread round the colour wheel by the golden angle so that
  // neighbouring instrument numbers differ clearly.
  const double h = std::fmod(index * 0.381966 + 0.05, 1.0) * 6.0;
  const double brightness = 0.35 + 0.65 * (shade + 1) / kShades;
  const double f = h - std::floor(h);
  const double sat = 0.75;
  const double p = 1 - sat, q = 1 - sat * f, t = 1 - sat * (1 - f);
  double r, g, b;
  switch (static_cast<int>(h) % 6) {
    case 0: r = 1, g = t, b = p; break;
    case 1: r = q, g = 1, b = p; break;
    case 2: r = p, g = 1, b = t; break;
    case 3: r = p, g = q, b = 1; break;
    case 4: r = t, g = p, b = 1; break;
    default: r = 1, g = p, b = q; break;
  }
  auto c = [&](double v) { return static_cast<uint8_t>(std::lround(v * brightness * 63)); };
  return {c(r), c(g), c(b)};
}

}  // namespace

TTimeline PlayThrough(const hsc::TModule& m) {
  TTimeline t;
  std::array<uint8_t, hsc::kChannels> instrument{};
  std::array<int, hsc::kChannels> level{};
  std::array<int, hsc::kChannels> open{};  // index into Notes + 1, 0 none
  for (int c = 0; c < hsc::kChannels; ++c) {
    instrument[c] = static_cast<uint8_t>(c);
    level[c] = m.Instruments[c][2] & 63;
  }
  auto close = [&](int c, int tick) {
    if (open[c]) t.Notes[open[c] - 1].EndTick = tick;
    open[c] = 0;
  };
  int tick = 0, speed = 2;
  std::size_t order = 0;
  while (order < m.Orders.size()) {
    const auto& cells = m.Patterns[m.Orders[order]];
    t.OrderStartTick.push_back(tick);
    t.OrderPattern.push_back(m.Orders[order]);
    t.RowStartTick.emplace_back();
    std::size_t next = order + 1;
    bool stop = false;
    for (int row = 0; row < hsc::kRows; ++row) {
      if (t.BarTicks.empty() || tick - t.BarTicks.back() >= kTicksPerBar) t.BarTicks.push_back(tick);
      t.RowStartTick.back().push_back(tick);
      bool leave = false;
      for (int c = 0; c < hsc::kChannels; ++c) {
        const hsc::TCell cell = cells[row * hsc::kChannels + c];
        if (cell.Note & hsc::kInstrumentFlag) {
          close(c, tick);
          instrument[c] = cell.Effect & 0x7F;
          level[c] = m.Instruments[instrument[c]][2] & 63;
          continue;
        }
        const int command = cell.Effect >> 4, x = cell.Effect & 0x0F;
        if (command == 0xA || command == 0xC) level[c] = x * 4;
        if (command == 0xF) speed = x + 1;
        if (cell.Effect == 0x01) leave = true;
        if (command == 0xD) {
          leave = true;
          if (static_cast<std::size_t>(x) <= order) stop = true;
          next = x;
        }
        if (cell.Note == hsc::kNoNote) continue;
        close(c, tick);
        if (cell.Note > hsc::kHighestNote) continue;  // key off
        const bool dies = !(m.Instruments[instrument[c]][0] & 0x20);
        t.Notes.push_back({c, tick, tick, cell.Note, instrument[c], level[c],
                           dies, speed});
        open[c] = static_cast<int>(t.Notes.size());
      }
      tick += speed;
      if (leave) break;
    }
    if (stop) break;
    order = next;
  }
  for (int c = 0; c < hsc::kChannels; ++c) close(c, tick);
  t.TotalTicks = tick;
  return t;
}

TRollPicture DrawRoll(const hsc::TModule& module, int px_per_tick,
                      const std::vector<TRollMark>& marks) {
  const TTimeline t = PlayThrough(module);
  std::array<int, hsc::kChannels> low, high;
  low.fill(255);
  high.fill(-1);
  std::map<int, int> hue_of;  // instrument -> hue, in order of first use
  for (const auto& n : t.Notes) {
    low[n.Channel] = std::min<int>(low[n.Channel], n.Note);
    high[n.Channel] = std::max<int>(high[n.Channel], n.Note);
    if (!hue_of.count(n.Instrument)) {
      const int next = static_cast<int>(hue_of.size());
      hue_of[n.Instrument] = next % kHues;
    }
  }
  std::array<int, hsc::kChannels + 1> lane_top{};
  lane_top[0] = kTopMargin;
  for (int c = 0; c < hsc::kChannels; ++c) {
    const int span = std::max(kMinLaneSemitones, high[c] < 0 ? 1 : high[c] - low[c] + 1);
    lane_top[c + 1] = lane_top[c] + span * kPxPerSemitone + 2 * kLanePad + 1;
  }

  TRollPicture roll;
  auto& img = roll.Image;
  img.Width = kLeftMargin + t.TotalTicks * px_per_tick + 1;
  img.Height = lane_top[hsc::kChannels] + kLegendHeight + (marks.empty() ? 0 : kMarkHeight);
  img.Pixels.assign(static_cast<size_t>(img.Width) * img.Height, kBackground);

  roll.Palette.fill({0, 0, 0});
  roll.Palette[kBackground] = {3, 3, 5};
  roll.Palette[kLaneLine] = {24, 24, 28};
  roll.Palette[kOrderLine] = {40, 40, 44};
  roll.Palette[kBarLine] = {12, 12, 15};
  roll.Palette[kText] = {58, 58, 58};
  roll.Palette[kLaneFill] = {6, 6, 9};
  roll.Palette[kMark] = {63, 63, 20};
  for (int h = 0; h < kHues; ++h)
    for (int s = 0; s < kShades; ++s)
      roll.Palette[kFirstHue + h * kShades + s] = Hue(h, s);

  const int x0 = kLeftMargin;
  for (int c = 0; c < hsc::kChannels; ++c) {
    if (c % 2) Fill(img, x0, lane_top[c], img.Width, lane_top[c + 1], kLaneFill);
    Fill(img, 0, lane_top[c + 1] - 1, img.Width, lane_top[c + 1], kLaneLine);
    DrawLabel(img, 2, lane_top[c] + 2, std::to_string(c), kText);
  }
  // Each lane's A lines, named by the pitch heard (the tune is in A minor):
  // a faint line at every A the lane reaches, its octave in the margin.
  // A lane narrower than its minimum keeps its notes in the middle.
  auto note_y = [&](int c, int note) {
    const int lane_span = high[c] - low[c] + 1;
    const int centre = std::max(0, kMinLaneSemitones - lane_span) / 2;
    return lane_top[c] + kLanePad + (centre + high[c] - note) * kPxPerSemitone;
  };
  for (int c = 0; c < hsc::kChannels; ++c) {
    if (high[c] < 0 || high[c] == low[c]) continue;  // a drum's single note
    for (int note = low[c]; note <= high[c]; ++note) {
      if (hsc::NoteName(static_cast<uint8_t>(note)).substr(0, 2) != "A-") continue;
      const int y = note_y(c, note);
      Fill(img, x0, y, img.Width, y + 1, kBarLine);
      if (y - 2 >= lane_top[c] + 8)
        DrawLabel(img, 5, y - 2, "A" + std::to_string(note / 12), kText);
    }
  }
  for (int bar : t.BarTicks)
    Fill(img, x0 + bar * px_per_tick, kTopMargin, x0 + bar * px_per_tick + 1,
         lane_top[hsc::kChannels] - 1, kBarLine);
  for (std::size_t o = 0; o < t.OrderStartTick.size(); ++o) {
    const int x = x0 + t.OrderStartTick[o] * px_per_tick;
    Fill(img, x, 0, x + 1, lane_top[hsc::kChannels] - 1, kOrderLine);
    DrawLabel(img, x + 2, 1, std::to_string(o), kText);
  }
  for (std::size_t o = 0; o < t.OrderStartTick.size(); ++o) {
    const int x = x0 + t.OrderStartTick[o] * px_per_tick;
    const int after = DrawLabel(img, x + 2, 8, "P", kText);
    DrawLabel(img, after, 8, std::to_string(t.OrderPattern[o]), kText);
  }
  for (const auto& n : t.Notes) {
    const int shade = std::clamp((kShades - 1) - n.Level * kShades / 48, 0, kShades - 1);
    const uint8_t colour = static_cast<uint8_t>(
        kFirstHue + hue_of[n.Instrument] * kShades + shade);
    const int y = note_y(n.Channel, n.Note);
    const int xa = x0 + n.StartTick * px_per_tick;
    const int end = n.Dies ? std::min(n.EndTick, n.StartTick + n.RowTicks)
                           : n.EndTick;
    const int xb = std::max(xa + 1, x0 + end * px_per_tick - 1);
    Fill(img, xa, y, xb, y + kPxPerSemitone, colour);
    Fill(img, xa, y - 1, xa + 1, y + kPxPerSemitone + 1, colour);  // onset tick
  }
  // Marks over the notes, dotted so that the notes still show.
  for (const auto& mark : marks) {
    if (mark.Order < 0 || mark.Order >= static_cast<int>(t.RowStartTick.size())) continue;
    const auto& rows = t.RowStartTick[mark.Order];
    if (mark.Row < 0 || mark.Row >= static_cast<int>(rows.size())) continue;
    const int x = x0 + rows[mark.Row] * px_per_tick;
    for (int y = kTopMargin; y < lane_top[hsc::kChannels] - 1; y += 2) Plot(img, x, y, kMark);
    // The label starts under its line, below the legend.
    DrawLabel(img, x, lane_top[hsc::kChannels] + kLegendHeight + 1, std::to_string(mark.Label),
              kMark);
  }
  // Legend: a swatch in each instrument's colour with its number.
  int x = x0;
  const int y = lane_top[hsc::kChannels] + 3;
  for (const auto& [instrument, hue] : hue_of) {
    Fill(img, x, y, x + 8, y + 5, static_cast<uint8_t>(kFirstHue + hue * kShades + kShades - 1));
    x = DrawLabel(img, x + 10, y, std::to_string(instrument), kText) + 6;
  }
  return roll;
}
