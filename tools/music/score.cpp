/*
 * Turns the text of a score into a TScore, and a TScore into the bytes of a module. The parser
 * goes line by line: a header opens a section, the lines after it fill that section, and the next
 * header or order line closes it and checks that it is complete. Instrument names in cells and
 * pattern numbers in orders may refer to something defined further down, so they are queued and
 * settled after the last line. The first error ends the parse with a TScoreError that carries a
 * line number. Building does no checks of its own and relies on the ranges the parser has
 * enforced.
 */
#include "tools/music/score.h"

#include "support/output_target.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

namespace {

using namespace std::string_literals;

// The result is a view into s and lives no longer than the text behind it. Counting '\r' as a
// blank lets lines that end in CR LF parse like those that end in LF.
std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (true) {
    at = s.find_first_not_of(" \t\r", at);
    if (at == std::string_view::npos) break;
    const auto end = s.find_first_of(" \t\r", at);
    // After the last word end is npos; end - at is then longer than what remains, and substr stops
    // at the end of the text.
    words.push_back(s.substr(at, end - at));
    if (end == std::string_view::npos) break;
    at = end;
  }
  return words;
}

// The whole word must be a number from 0 up: an empty word, trailing characters, a minus sign or a
// value too large for int all give nullopt. Leading zeros are accepted, so "07" reads as 7.
std::optional<int> Decimal(std::string_view s) {
  int value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty() ||
      s[0] == '-')
    return std::nullopt;
  return value;
}

std::optional<int> HexByte(std::string_view s) {
  int value = 0;
  // Without the length test "1" or "0C1" would also convert. Digits may be upper or lower case.
  if (s.size() != 2) return std::nullopt;
  const auto [end, ec] =
      std::from_chars(s.data(), s.data() + s.size(), value, 16);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool IsName(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// Effect commands the player acts on; the rest it ignores, so in a score
// they can only be typing errors.
bool KnownEffect(int effect) {
  // Effect A3h splits into command Ah and x = 3. Only under command 0 does x decide: 01 and 05
  // pass, 02 and 04 do not.
  const int command = effect >> 4, x = effect & 0x0F;
  switch (command) {
    case 0x0:
      return x == 0 || x == 1 || x == 3 || x == 5 || x == 6;
    case 0x1: case 0x2: case 0x6: case 0xA: case 0xB: case 0xC: case 0xD:
    case 0xF:
      return true;
    default:
      return false;
  }
}

// An "@name" cell waiting for its instrument. Pattern and Cell tell Resolve where to write the
// number, and Line lets it report an unknown name where it was used.
struct TPendingName {
  int Line;
  std::string Name;
  std::size_t Pattern;
  int Cell;
};

// Keeps the number as it was written, since score_.Orders holds it capped to a byte.
struct TPendingOrder {
  int Line;
  int Pattern;
};

// Holds the state of one parse. section_line_, rows_ and the seen flags describe the section now
// open and are set afresh by the headers that use them, while the two queues grow until Resolve
// reads them. Run moves the score out, so a parser serves for a single call.
class TParser {
 public:
  TParser(std::string_view text, const std::string& source)
      : text_(text), source_(source) {}

  TScore Run() {
    int number = 0;
    std::size_t at = 0;
    // After the last line at becomes size + 1, which ends the loop.
    while (at <= text_.size()) {
      const auto end = std::min(text_.find('\n', at), text_.size());
      std::string_view line = text_.substr(at, end - at);
      ++number;
      at = end + 1;
      // A semicolon starts a comment anywhere in a line. The cut comes before the trim, so a line
      // holding only a comment counts as blank: it is skipped but still numbered.
      if (const auto semicolon = line.find(';');
          semicolon != std::string_view::npos)
        line = line.substr(0, semicolon);
      line = Trim(line);
      if (line.empty()) continue;
      Line(number, line);
      // Blank lines do not count here, so a score without patterns or orders is reported at its
      // last line with content.
      last_line_ = number;
    }
    // No header follows the last section, so it is closed here. Resolve has to wait until now,
    // when every instrument and pattern is known.
    EndSection();
    Resolve();
    return std::move(score_);
  }

 private:
  enum class TSection { None, Instrument, Pattern };

  // Does not return, so code after a check may rely on it, as the uses of *number do after testing
  // number.
  [[noreturn]] void Fail(int line, const std::string& message) const {
    throw TScoreError(source_, line, message);
  }

  void Line(int number, std::string_view line) {
    // Rows are recognised by their leading digit and need no keyword. Run passes no blank line, so
    // line[0] and words[0] exist.
    if (line[0] >= '0' && line[0] <= '9') return Row(number, line);
    const auto words = Words(line);
    const std::string_view keyword = words[0];
    if (keyword == "instrument") return InstrumentHeader(number, words);
    if (keyword == "carrier" || keyword == "modulator" || keyword == "voice")
      return InstrumentField(number, words);
    if (keyword == "pattern") return PatternHeader(number, words);
    if (keyword == "order") return Orders(number, words);
    Fail(number, "unknown keyword '" + std::string(keyword) + "'");
  }

  // --- instruments ------------------------------------------------------

  void InstrumentHeader(int line, const std::vector<std::string_view>& words) {
    // Closing comes first, so that a gap in the previous section is reported before any error in
    // this header.
    EndSection();
    if (words.size() != 3)
      Fail(line, "expected: instrument NUMBER NAME");
    const auto number = Decimal(words[1]);
    if (!number || *number >= hsc::kInstrumentCount)
      Fail(line, "instrument number '" + std::string(words[1]) +
                     "' is not 0..127");
    if (!IsName(words[2]))
      Fail(line, "instrument name '" + std::string(words[2]) +
                     "' may hold only letters, digits, '_' and '-'");
    // Numbers must be unique because BuildModule places instruments by number and a second one
    // would overwrite the first. Names must be unique because Resolve takes the first match.
    for (const auto& other : score_.Instruments) {
      if (other.Number == *number)
        Fail(line, "instrument " + std::to_string(*number) + " defined twice");
      if (other.Name == words[2])
        Fail(line, "instrument name '" + other.Name + "' used twice");
    }
    section_ = TSection::Instrument;
    section_line_ = line;
    seen_carrier_ = seen_modulator_ = seen_voice_ = false;
    TInstrument instrument;
    instrument.Number = *number;
    instrument.Name = std::string(words[2]);
    score_.Instruments.push_back(instrument);
  }

  // Reads "key=value" words into a map, each key once and known.
  std::map<std::string, int> Fields(
      int line, const std::vector<std::string_view>& words,
      const std::vector<std::pair<std::string, int>>& allowed_max) {
    std::map<std::string, int> fields;
    // Word 0 is the keyword, so the fields start at word 1.
    for (std::size_t i = 1; i < words.size(); ++i) {
      const auto eq = words[i].find('=');
      if (eq == std::string_view::npos)
        Fail(line, "expected key=value, found '" + std::string(words[i]) + "'");
      const std::string key(words[i].substr(0, eq));
      const std::string_view text = words[i].substr(eq + 1);
      const auto field = std::find_if(
          allowed_max.begin(), allowed_max.end(),
          [&](const auto& entry) { return entry.first == key; });
      if (field == allowed_max.end())
        Fail(line, "unknown field '" + key + "'");
      if (fields.count(key)) Fail(line, "field '" + key + "' given twice");
      std::optional<int> value;
      // The connection is the one field written as a word: fm becomes 0 and add becomes 1. Other
      // text leaves value empty and fails in the test below.
      if (key == "connection")
        value = text == "fm" ? 0 : text == "add" ? 1 : std::optional<int>();
      else
        value = Decimal(text);
      // The table gives the highest value allowed: level=63 passes, while level=64 fails with
      // "level=64 is not 0..63".
      if (!value || *value > field->second)
        Fail(line, key == "connection"
                       ? "connection must be fm or add"s
                       : key + "=" + std::string(text) + " is not 0.." +
                             std::to_string(field->second));
      fields[key] = *value;
    }
    return fields;
  }

  void InstrumentField(int line, const std::vector<std::string_view>& words) {
    if (section_ != TSection::Instrument)
      Fail(line, "'" + std::string(words[0]) + "' outside an instrument");
    TInstrument& instrument = score_.Instruments.back();
    if (words[0] == "voice") {
      if (seen_voice_) Fail(line, "second voice line");
      seen_voice_ = true;
      auto f = Fields(line, words,
                      {{"feedback", 7}, {"connection", 1}, {"finetune", 15}});
      // These two must be given; finetune may be left out and is then 0.
      for (const char* key : {"feedback", "connection"})
        if (!f.count(key)) Fail(line, "voice line lacks " + std::string(key));
      instrument.Feedback = f["feedback"];
      instrument.Additive = f["connection"] == 1;
      instrument.FineTune = f.count("finetune") ? f["finetune"] : 0;
      return;
    }
    const bool carrier = words[0] == "carrier";
    // A reference, so that setting it below marks the parser's own flag for this operator.
    bool& seen = carrier ? seen_carrier_ : seen_modulator_;
    if (seen) Fail(line, "second " + std::string(words[0]) + " line");
    seen = true;
    auto f = Fields(line, words,
                    {{"mult", 15}, {"level", 63}, {"ksl", 3}, {"attack", 15},
                     {"decay", 15}, {"sustain", 15}, {"release", 15},
                     {"wave", 3}, {"tremolo", 1}, {"vibrato", 1}, {"hold", 1},
                     {"ksr", 1}});
    // The fields not listed here, ksl, tremolo, vibrato, hold and ksr, are optional: reading a
    // missing key with f[] below yields 0.
    for (const char* key :
         {"mult", "level", "attack", "decay", "sustain", "release", "wave"})
      if (!f.count(key))
        Fail(line, std::string(words[0]) + " line lacks " + key);
    TOperatorPatch& op = carrier ? instrument.Carrier : instrument.Modulator;
    op.Mult = f["mult"];
    op.Level = f["level"];
    op.Ksl = f["ksl"];
    op.Attack = f["attack"];
    op.Decay = f["decay"];
    op.Sustain = f["sustain"];
    op.Release = f["release"];
    op.Wave = f["wave"];
    op.Tremolo = f["tremolo"];
    op.Vibrato = f["vibrato"];
    op.Hold = f["hold"];
    op.Ksr = f["ksr"];
  }

  // --- patterns ---------------------------------------------------------

  void PatternHeader(int line, const std::vector<std::string_view>& words) {
    EndSection();
    if (words.size() < 2) Fail(line, "expected: pattern NUMBER [name]");
    const auto number = Decimal(words[1]);
    // Patterns are numbered 0, 1, 2 in the order they stand, so a pattern's number is also its
    // index in score_.Patterns and order entries need no translation.
    const int expected = static_cast<int>(score_.Patterns.size());
    if (expected >= hsc::kMaxPatterns)
      Fail(line, "more than " + std::to_string(hsc::kMaxPatterns) +
                     " patterns; the module holds " +
                     std::to_string(hsc::kMaxPatterns));
    if (!number || *number != expected)
      Fail(line, "pattern '" + std::string(words[1]) +
                     "' out of sequence; expected pattern " +
                     std::to_string(expected));
    TScorePattern pattern;
    // The remaining words form the name, joined by single spaces whatever blanks stood between
    // them.
    for (std::size_t i = 2; i < words.size(); ++i) {
      if (i > 2) pattern.Name += ' ';
      pattern.Name.append(words[i]);
    }
    score_.Patterns.push_back(pattern);
    section_ = TSection::Pattern;
    section_line_ = line;
    rows_ = 0;
  }

  // Field 0 is the row number and the next nine are the cells, so nine bars make the ten fields
  // wanted.
  void Row(int line, std::string_view text) {
    if (section_ != TSection::Pattern) Fail(line, "row outside a pattern");
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (true) {
      const auto bar = text.find('|', at);
      fields.push_back(Trim(text.substr(at, bar - at)));
      if (bar == std::string_view::npos) break;
      at = bar + 1;
    }
    // A closing bar adds an empty eleventh field. With exactly ten fields an empty last one is
    // kept, as it is then the ninth cell.
    if (fields.size() == hsc::kChannels + 2 && fields.back().empty())
      fields.pop_back();  // a closing '|'
    const auto label = Decimal(fields[0]);
    if (!label) Fail(line, "row number '" + std::string(fields[0]) + "'");
    // This must precede the sequence test: after 64 rows a row labelled 64 would match rows_ and
    // be written past the end of the pattern.
    if (rows_ >= hsc::kRows)
      Fail(line, "pattern " + std::to_string(score_.Patterns.size() - 1) +
                     " already has 64 rows");
    if (*label != rows_)
      Fail(line, "row " + std::string(fields[0]) + " out of sequence; expected " +
                     std::to_string(rows_));
    if (fields.size() != hsc::kChannels + 1)
      Fail(line, "row has " + std::to_string(fields.size() - 1) +
                     " cells; a row has 9, separated by '|'");
    // Cells lie row by row: row 2, channel 3 has index 2 * 9 + 3 = 21.
    for (int channel = 0; channel < hsc::kChannels; ++channel)
      score_.Patterns.back().Cells[rows_ * hsc::kChannels + channel] =
          Cell(line, fields[channel + 1], rows_ * hsc::kChannels + channel);
    ++rows_;
  }

  // An empty cell means no note and no effect. Otherwise the cell is "@name" alone, or a note with
  // an optional effect, where ".." stands for no effect.
  hsc::TCell Cell(int line, std::string_view text, int index) {
    const auto words = Words(text);
    hsc::TCell cell;
    if (words.empty()) return cell;
    if (words[0][0] == '@') {
      if (words.size() != 1)
        Fail(line, "an instrument change fills its cell: '" +
                       std::string(text) + "'");
      // The effect byte stays 0 until Resolve writes the instrument's number there. The pattern
      // being read is the last one, hence size() - 1.
      names_.push_back({line, std::string(words[0].substr(1)),
                        score_.Patterns.size() - 1, index});
      cell.Note = hsc::kInstrumentFlag;
      return cell;
    }
    if (words.size() > 2)
      Fail(line, "cell '" + std::string(text) + "' is not NOTE EFFECT");
    // The first word is read as a note in any case, so an effect by itself needs "---" before it,
    // as in "--- A5".
    cell.Note = Note(line, words[0]);
    if (words.size() == 2 && words[1] != "..") {
      const auto effect = HexByte(words[1]);
      if (!effect)
        Fail(line, "effect '" + std::string(words[1]) + "' is not two hex digits");
      if (!KnownEffect(*effect))
        Fail(line, "unknown effect " + std::string(words[1]));
      cell.Effect = static_cast<uint8_t>(*effect);
    }
    return cell;
  }

  // Undoes NoteName for the bytes 1..96, the key off and the empty note.
  uint8_t Note(int line, std::string_view word) {
    if (word == "---") return hsc::kNoNote;
    if (word == "off") return hsc::kKeyOff;
    // The semitone of each letter from C; the dashes hold the sharps' places
    // and are no letter themselves.
    static constexpr std::string_view kLetters = "C-D-EF-G-A-B";
    const auto letter = word.empty() || word[0] == '-'
                            ? std::string_view::npos
                            : kLetters.find(word[0]);
    // The length is tested first, so that word[1] and word[2] exist when they are read.
    if (word.size() != 3 || letter == std::string_view::npos ||
        (word[1] != '-' && word[1] != '#') || word[2] < '0' || word[2] > '9')
      Fail(line, "'" + std::string(word) + "' is not a note (like C-4 or F#2)");
    int semitone = static_cast<int>(letter) + (word[1] == '#' ? 1 : 0);
    // Without this test E#4 would pass as 4 * 12 + 5 = 53, the same byte as F-4.
    if (word[1] == '#' && (word[0] == 'E' || word[0] == 'B'))
      Fail(line, "'" + std::string(word) + "' is not a note (like C-4 or F#2)");
    // Named by the pitch heard: the player sounds each note byte a
    // semitone above its table's note (module.h).
    const int pitch = (word[2] - '0') * 12 + semitone;
    // A-4 gives 4 * 12 + 9 = 57. C-0 would give 0, which means no note, and C#8 would give 97,
    // above the highest note.
    if (pitch < 1 || pitch > hsc::kHighestNote)
      Fail(line, "note " + std::string(word) + " out of range C#0..C-8");
    return static_cast<uint8_t>(pitch);
  }

  // --- orders -----------------------------------------------------------

  void Orders(int line, const std::vector<std::string_view>& words) {
    // Order lines open no section, so a row after one is refused. Several order lines add up to a
    // single list.
    EndSection();
    if (words.size() < 2) Fail(line, "expected: order PATTERN...");
    for (std::size_t i = 1; i < words.size(); ++i) {
      const auto pattern = Decimal(words[i]);
      if (!pattern)
        Fail(line, "order entry '" + std::string(words[i]) +
                       "' is not a pattern number");
      if (score_.Orders.size() >= hsc::kMaxOrders)
        Fail(line, "more than " + std::to_string(hsc::kMaxOrders) + " orders");
      orders_.push_back({line, *pattern});
      // The cap keeps 256 from wrapping to 0 in the byte. Whether the pattern exists is tested
      // later on the uncapped number in orders_, since patterns may follow the order line.
      score_.Orders.push_back(static_cast<uint8_t>(std::min(*pattern, 255)));
    }
  }

  // --- closing checks ---------------------------------------------------

  void EndSection() {
    // A missing line has no number of its own, so these errors point at the section's header.
    // Resetting the section at the end makes another call do nothing until a new header opens one.
    if (section_ == TSection::Instrument) {
      const auto& name = score_.Instruments.back().Name;
      if (!seen_carrier_) Fail(section_line_, "instrument " + name + " lacks its carrier line");
      if (!seen_modulator_) Fail(section_line_, "instrument " + name + " lacks its modulator line");
      if (!seen_voice_) Fail(section_line_, "instrument " + name + " lacks its voice line");
    }
    if (section_ == TSection::Pattern && rows_ != hsc::kRows)
      Fail(section_line_, "pattern " + std::to_string(score_.Patterns.size() - 1) +
                              " has " + std::to_string(rows_) +
                              " rows; a pattern has 64");
    section_ = TSection::None;
  }

  void Resolve() {
    // Completes the cells that Cell left with note byte 80h and effect 0: for instrument 12 the
    // pair becomes 80h, 0Ch.
    for (const auto& ref : names_) {
      const auto found = std::find_if(
          score_.Instruments.begin(), score_.Instruments.end(),
          [&](const TInstrument& i) { return i.Name == ref.Name; });
      if (found == score_.Instruments.end())
        Fail(ref.Line, "unknown instrument '" + ref.Name + "'");
      score_.Patterns[ref.Pattern].Cells[ref.Cell].Effect =
          static_cast<uint8_t>(found->Number);
    }
    if (score_.Patterns.empty()) Fail(last_line_, "the score has no pattern");
    if (score_.Orders.empty()) Fail(last_line_, "the score has no order");
    for (const auto& order : orders_)
      if (order.Pattern >= static_cast<int>(score_.Patterns.size()))
        Fail(order.Line, "order names pattern " + std::to_string(order.Pattern) +
                             ", which the score does not define");
  }

  // A view, not a copy: the caller's text must stay valid until Run returns.
  std::string_view text_;
  std::string source_;
  TScore score_;
  TSection section_ = TSection::None;
  int section_line_ = 0;
  // Starts at 1 so that an empty score is still reported at a line that exists.
  int last_line_ = 1;
  // Rows read so far in the open pattern, which is also the number the next row must carry.
  int rows_ = 0;
  bool seen_carrier_ = false, seen_modulator_ = false, seen_voice_ = false;
  std::vector<TPendingName> names_;
  std::vector<TPendingOrder> orders_;
};

// The flags fill bits 7 to 4 and the multiplier bits 3 to 0: hold=1 with mult=2 gives 22h. Nothing
// is masked, so a value above the parser's limits would spill into its neighbours. PlayThrough
// tests the hold bit, 20h, to see whether a note dies away.
uint8_t CharacterByte(const TOperatorPatch& op) {
  return static_cast<uint8_t>(op.Tremolo << 7 | op.Vibrato << 6 |
                              op.Hold << 5 | op.Ksr << 4 | op.Mult);
}

// With ksl=1 and level=10 the packed byte 4Ah is stored as CAh, because bit 6 flips bit 7. With
// ksl=2 the byte 8Ah stays as it is.
uint8_t LevelByte(const TOperatorPatch& op) {
  return hsc::SwapKeyScale(static_cast<uint8_t>(op.Ksl << 6 | op.Level));
}

}  // namespace

namespace {

// A message quotes the score's own words, which may hold any byte: a NUL
// would end the printed line there and an escape sequence would reach the
// terminal, so control bytes are written as escapes (\0, \t, \x1b).
std::string Visible(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // As a signed char, a byte from 80h up would be negative, pass the test for control bytes and
  // index kHex out of range. Unsigned, it is copied unchanged.
  for (const unsigned char c : text) {
    if (c == 0) out += "\\0";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c < 0x20 || c == 0x7F) out += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    else out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

// The text reads "source:line: message". Only the message goes through Visible; the source goes
// through QuotePath.
TScoreError::TScoreError(const std::string& source, int line,
                         const std::string& message)
    : std::runtime_error(QuotePath(source) + ":" + std::to_string(line) + ": " + Visible(message)),
      line_(line) {}

TScore ParseScore(std::string_view text, const std::string& source) {
  return TParser(text, source).Run();
}

// Each pair of bytes holds the carrier first and then the modulator; PlayThrough depends on this
// when it takes the carrier's level from byte 2. Byte 8 joins two fields: feedback 5 with an
// additive connection gives 5 << 1 | 1 = 0Bh. The fine tune sits in the high half of byte 11.
std::array<uint8_t, hsc::kInstrumentBytes> InstrumentBytes(
    const TInstrument& in) {
  const TOperatorPatch& c = in.Carrier;
  const TOperatorPatch& m = in.Modulator;
  return {CharacterByte(c),
          CharacterByte(m),
          LevelByte(c),
          LevelByte(m),
          static_cast<uint8_t>(c.Attack << 4 | c.Decay),
          static_cast<uint8_t>(m.Attack << 4 | m.Decay),
          static_cast<uint8_t>(c.Sustain << 4 | c.Release),
          static_cast<uint8_t>(m.Sustain << 4 | m.Release),
          static_cast<uint8_t>(in.Feedback << 1 | in.Additive),
          static_cast<uint8_t>(c.Wave),
          static_cast<uint8_t>(m.Wave),
          static_cast<uint8_t>(in.FineTune << 4)};
}

std::vector<uint8_t> BuildModule(const TScore& score) {
  // Three patterns take 1587 + 3 * 1152 = 5043 bytes. Starting from zeros leaves the instruments
  // that the score does not define as twelve zero bytes.
  std::vector<uint8_t> module(
      hsc::kPatternOffset + score.Patterns.size() * hsc::kPatternBytes, 0);
  for (const auto& instrument : score.Instruments) {
    const auto bytes = InstrumentBytes(instrument);
    // The place follows from the number, not from the order of definition: instrument 5 starts at
    // byte 60.
    std::copy(bytes.begin(), bytes.end(),
              module.begin() + instrument.Number * hsc::kInstrumentBytes);
  }
  // The fill must come before the copy, so that the bytes behind the last order still hold the end
  // mark: with three orders, 1539 to 1586 stay FFh.
  std::fill_n(module.begin() + hsc::kOrderOffset, hsc::kOrderBytes,
              hsc::kOrderEnd);
  std::copy(score.Orders.begin(), score.Orders.end(),
            module.begin() + hsc::kOrderOffset);
  // The patterns follow one another without gaps, two bytes a cell, which is the layout ReadModule
  // takes apart again.
  auto out = module.begin() + hsc::kPatternOffset;
  for (const auto& pattern : score.Patterns)
    for (const auto& cell : pattern.Cells) {
      *out++ = cell.Note;
      *out++ = cell.Effect;
    }
  return module;
}
