/*
 * Ties rows of the tune to scenes of the show and helps to check the timing. Sync points are read
 * from the comments of a score, which the score parser discards, and captured page clocks from
 * JSON lines, where the start of a scene can then be looked up. For comparing sound, a module can
 * be rebuilt with the notes of one row silenced, and two sample buffers searched for the first
 * place they differ.
 */
#include "tools/music/sync.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <stdexcept>

#include "tools/music/score.h"

namespace {

std::optional<int> Number(std::string_view s) {
  int value = 0;
  if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Stops after count words, so that free text behind them is left for the caller to take whole.
std::vector<std::string_view> Words(std::string_view s, std::size_t count) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (words.size() < count) {
    at = s.find_first_not_of(" \t\r", at);
    if (at == std::string_view::npos) break;
    const auto end = std::min(s.find_first_of(" \t\r", at), s.size());
    words.push_back(s.substr(at, end - at));
    at = end;
  }
  return words;
}

// The integer after "key": in a JSON line of flat fields; empty when the
// field is missing or null.
std::optional<int64_t> Field(std::string_view line, std::string_view key) {
  // The quotes and colon are part of the search, so "clock" does not match inside a longer key.
  // The number must follow the colon directly, as from_chars skips no blanks; null fails to parse
  // and gives an empty result.
  std::string quoted(1, '"');
  quoted.append(key).append("\":");
  const auto at = line.find(quoted);
  if (at == std::string_view::npos) return std::nullopt;
  const char* begin = line.data() + at + quoted.size();
  const char* end = line.data() + line.size();
  int64_t value = 0;
  const auto [stop, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || stop == begin) return std::nullopt;
  return value;
}

}  // namespace

std::vector<TSyncPoint> ParseSyncPoints(std::string_view score, const std::string& source) {
  std::vector<TSyncPoint> points;
  int number = 0;
  std::size_t at = 0;
  while (at <= score.size()) {
    const auto end = std::min(score.find('\n', at), score.size());
    const std::string_view line = score.substr(at, end - at);
    at = end + 1;
    ++number;
    const auto semicolon = line.find(';');
    if (semicolon == std::string_view::npos) continue;
    const std::string_view comment = line.substr(semicolon + 1);
    const auto words = Words(comment, 4);
    if (words.empty() || words[0] != "sync") continue;
    TSyncPoint point;
    point.Line = number;
    // A missing or malformed number stays -1, so the single check below catches both cases.
    int fields[3] = {-1, -1, -1};
    for (std::size_t i = 1; i < words.size(); ++i)
      fields[i - 1] = Number(words[i]).value_or(-1);
    point.Order = fields[0];
    point.Row = fields[1];
    point.Scene = fields[2];
    if (point.Order < 0 || point.Row < 0 || point.Scene < 0 || point.Order >= hsc::kMaxOrders ||
        point.Row >= hsc::kRows)
      throw TScoreError(source, number,
                        "a sync comment reads 'sync ORDER ROW SCENE what', with an order "
                        "below 50 and a row below 64");
    // The check above guarantees four words here, since Scene is set only from the fourth. The
    // words are views into comment, so subtracting the pointers gives the offset where the
    // description starts: "sync 3 16 2 the bell" leaves "the bell".
    const auto scene_end = static_cast<std::size_t>(words[3].data() - comment.data()) + words[3].size();
    const std::string_view after = comment.substr(scene_end);
    const auto first = after.find_first_not_of(" \t");
    const auto last = after.find_last_not_of(" \t\r");
    if (first != std::string_view::npos) point.What = std::string(after.substr(first, last - first + 1));
    points.push_back(point);
  }
  return points;
}

std::vector<TCapturedPage> ParseFramesJsonl(std::string_view text) {
  std::vector<TCapturedPage> pages;
  int number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    const auto clock = Field(line, "clock");
    if (!clock)
      throw std::runtime_error("frames.jsonl:" + std::to_string(number) + ": no clock");
    const auto incoming = Field(line, "incoming");
    // -1 marks a page whose line has no incoming scene.
    pages.push_back({*clock, incoming ? static_cast<int>(*incoming) : -1});
  }
  return pages;
}

// Takes the first match in the order of pages, so for a scene that spans several pages they must
// be in time order.
std::optional<int64_t> SceneStartClock(const std::vector<TCapturedPage>& pages, int scene) {
  for (const auto& page : pages)
    if (page.Incoming == scene) return page.Clock;
  return std::nullopt;
}

std::vector<uint8_t> WithoutRowNotes(const std::vector<uint8_t>& module, int order, int row) {
  const hsc::TModule m = hsc::ReadModule(module);
  if (order < 0 || order >= static_cast<int>(m.Orders.size()))
    throw std::runtime_error("the module has no order " + std::to_string(order));
  if (row < 0 || row >= hsc::kRows) throw std::runtime_error("no row " + std::to_string(row));
  // The division drops an incomplete pattern at the end, so the copy appended below starts on a
  // pattern boundary and gets the index patterns.
  const std::size_t patterns = (module.size() - hsc::kPatternOffset) / hsc::kPatternBytes;
  std::vector<uint8_t> out(module.begin(),
                           module.begin() + hsc::kPatternOffset + patterns * hsc::kPatternBytes);
  // Other orders may play the same pattern, so the row is cleared in a copy and only this order is
  // pointed at it.
  const int source = m.Orders[order];
  const std::size_t from = hsc::kPatternOffset + source * hsc::kPatternBytes;
  out.insert(out.end(), module.begin() + from, module.begin() + from + hsc::kPatternBytes);
  const std::size_t copy = out.size() - hsc::kPatternBytes;
  for (int channel = 0; channel < hsc::kChannels; ++channel) {
    // Two bytes to a cell, note first: row 2, channel 3 lies (2 * 9 + 3) * 2 = 42 bytes into the
    // pattern. Effect bytes and note bytes above kHighestNote stay as they are.
    uint8_t& note = out[copy + (row * hsc::kChannels + channel) * 2];
    if (note != hsc::kNoNote && note <= hsc::kHighestNote) note = hsc::kNoNote;
  }
  out[hsc::kOrderOffset + order] = static_cast<uint8_t>(patterns);
  return out;
}

std::optional<size_t> FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b,
                                      int threshold) {
  // Only the common length is compared, so a longer tail does not count as a difference.
  const size_t n = std::min(a.size(), b.size());
  // The subtraction is done in int and cannot overflow. Halving the index turns interleaved pairs
  // of samples into a frame number: samples 6 and 7 are both frame 3.
  for (size_t i = 0; i < n; ++i)
    if (std::abs(a[i] - b[i]) > threshold) return i / 2;
  return std::nullopt;
}
