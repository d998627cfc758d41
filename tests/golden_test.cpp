// The golden record (tests/data/golden.txt): whole shows at a few seeds and
// frame rates, and the sound of one, against the hashes recorded from them.
// A failure names the first frame that differs. When the pictures or the
// music are meant to change, renew the record in a commit of its own that
// says why:
//
//   cmake --build build --target golden-record
//
// This test only reads the record; see tests/README.md.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "golden.h"

namespace {

const TGoldenRecord& Record() {
  // Read once, at the first call, and shared by all tests. A failure is reported in the test that
  // made that call; the others get an empty record and fail on what they miss in it.
  static const TGoldenRecord record = [] {
    std::ifstream in(NULVANE_SOURCE_DIR "/tests/data/golden.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    TGoldenRecord r;
    std::string error;
    // The stream is false here when the file could not be opened, which tells that case from a
    // text that does not parse.
    if (!in || !ParseRecord(text.str(), r, error)) {
      ADD_FAILURE() << "tests/data/golden.txt: " << (in ? error : "cannot be read");
      r = {};
    }
    return r;
  }();
  return record;
}

}  // namespace

// Outside the unnamed namespace, beside TGoldenRun, because GoogleTest looks it up by the
// argument's type. Otherwise it would print the parameter as raw bytes.
void PrintTo(const TGoldenRun& run, std::ostream* out) { *out << run.Name; }

namespace {

class GoldenShow : public testing::TestWithParam<TGoldenRun> {};

TEST_P(GoldenShow, ShowsWhatTheRecordHolds) {
  const TGoldenRun& run = GetParam();
  // A run with SameAs is held against the other run's record, though a failure still bears its own
  // name.
  const TRunRecord* want = Record().Find(run.SameAs ? run.SameAs : run.Name);
  ASSERT_NE(want, nullptr) << "the record has no run " << run.Name;
  // Comparing the text with an empty string makes GoogleTest print the difference itself.
  EXPECT_EQ(CompareRun(run, *want, RecordRun(run)), "");
}

INSTANTIATE_TEST_SUITE_P(Runs, GoldenShow, testing::ValuesIn(kGoldenRuns),
                         [](const testing::TestParamInfo<TGoldenRun>& info) {
                           std::string name = info.param.Name;
                           // GoogleTest allows letters, digits and underscores in these names, so
                           // "seed1-60fps" becomes "seed1_60fps". Names in kGoldenRuns have to
                           // stay distinct after this.
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(Golden, PlaysWhatTheRecordHolds) {
  const TGoldenRun* run = nullptr;
  for (const TGoldenRun& r : kGoldenRuns)
    if (std::string(r.Name) == kGoldenSoundRun) run = &r;
  ASSERT_NE(run, nullptr);
  TSoundRecord sound;
  // The run is rendered again here because GoldenShow plays it without sound.
  RecordRun(*run, &sound);
  // More than 250 seconds, so that an empty or broken-off sound cannot pass by matching a record
  // that is just as short.
  EXPECT_GT(sound.Samples, 250u * 48000);
  EXPECT_EQ(CompareSound(Record().Sound, sound), "");
}

TEST(Golden, TheRecordHoldsEveryRunAndNoOther) {
  std::vector<std::string> want, have;
  for (const TGoldenRun& r : kGoldenRuns)
    if (!r.SameAs) want.push_back(r.Name);
  for (const TRunRecord& r : Record().Runs) have.push_back(r.Name);
  // The order counts too: RecordAll writes runs in the order of kGoldenRuns.
  EXPECT_EQ(have, want);
}

// What a failure says, on a short run whose record is altered one way at a
// time.
TEST(Golden, TellsTheFirstPageThatDiffers) {
  // A key at 12 s ends it, long enough to reach the first change. PerFrame is on so that the
  // altered copies have fingerprints to alter.
  const TGoldenRun run{"short", 1, 60, 12, 0, true, nullptr};
  const TRunRecord now = RecordRun(run);
  // Stops the test here, since the stretches are indexed below.
  ASSERT_GE(now.Stretches.size(), 3u) << "the title, the opening hold, the first change";
  EXPECT_EQ(CompareRun(run, now, now), "");
  const TGoldenStretch& hold = now.Stretches[1];
  const TGoldenStretch& change = now.Stretches[2];
  ASSERT_EQ(hold.Kind, TGoldenStretch::TKind::Hold);
  ASSERT_EQ(change.Kind, TGoldenStretch::TKind::Change);
  // Has to word a frame as FrameAt does, at this run's 60 fps.
  auto frame = [](uint32_t n) {
    char text[64];
    std::snprintf(text, sizeof text, "frame %u (%.3f s)", n, n / 60.0);
    return std::string(text);
  };
  // Well inside the hold, so the message must name a frame other than the stretch's first.
  const uint32_t p = hold.First + 100;
  struct Case {
    const char* name;
    std::function<void(TRunRecord&)> alter;
    std::string says;
  };
  const Case cases[] = {
      {"one frame of a hold",
       [&](TRunRecord& r) {
         // Both are altered: with the chain unchanged the stretches would be equal and the
         // fingerprints not looked at.
         r.Fingerprints[p] ^= 1;
         r.Stretches[1].Chain ^= 1;
       },
       "short: " + frame(p) + ", in the hold of scene 0, is not the recorded frame"},
      {"a hold one frame longer",
       [](TRunRecord& r) {
         r.Stretches[1].Frames += 1;
         r.Stretches[2].First += 1;
       },
       "short: the hold of scene 0 lasts " + std::to_string(hold.Frames) + " frames, the record's " +
           std::to_string(hold.Frames + 1) + ": " + frame(hold.First + hold.Frames) + " is past it"},
      {"another scene coming in",
       [](TRunRecord& r) { r.Stretches[2].Scene = 5; },
       "short: " + frame(change.First) +
           " is the change into scene 1, the record's the change into scene 5"},
      {"a run without its frames",
       [](TRunRecord& r) {
         // With no fingerprints only the chain can tell, so the message gives the hold's range
         // instead of a frame.
         r.Fingerprints.clear();
         r.Stretches[1].Chain ^= 1;
       },
       "short: the frames of the hold of scene 0, " + std::to_string(hold.First) + " to " +
           std::to_string(hold.First + hold.Frames - 1) + " ("},
      {"a record that goes on",
       [](TRunRecord& r) { r.Stretches.push_back(r.Stretches.back()); },
       "short: the show ended at " + frame(now.Frames)},
      {"another exit status", [](TRunRecord& r) { r.Status = 203; },
       "short: exit status 0, the record's 203"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so alterations do not add up.
    TRunRecord recorded = now;
    c.alter(recorded);
    const std::string said = CompareRun(run, recorded, now);
    // Found at position 0 means the message starts with these words; the rest, such as hashes, is
    // left open.
    EXPECT_EQ(said.rfind(c.says, 0), 0u) << said;
  }
}

// The record survives its own text, and a damaged one is refused with its
// line.
TEST(Golden, RecordText) {
  TGoldenRecord record;
  std::string error;
  ASSERT_TRUE(ParseRecord(FormatRecord(Record()), record, error)) << error;
  // Equal texts show that no written field is lost or changed in reading.
  EXPECT_EQ(FormatRecord(record), FormatRecord(Record()));
  // Expected errors are beginnings too. A missing sound line is known only at the end of the text,
  // so that error has no line number.
  const std::pair<const char*, const char*> bad[] = {
      {"hold 0 1 2 0000000000000000\nsound 0\n", "line 1: 'hold' outside a run"},
      {"run a pages 1 status 0 music 0 0\nhold 0 1 2 00000000000000\nsound 0\n",
       "line 2: a stretch is"},
      {"run a pages 1 status 0 music 0 0\npages 1 00\nsound 0\n", "line 2: pages follow"},
      {"run a pages 1 status 0 music 0 0\nrun a pages 1 status 0 music 0 0\n", "line 2: a second run a"},
      {"run a pages 1 status 0\n", "line 1: a run is"},
      {"sound 5\nseconds 1 0000000000000000\n", "line 2: seconds follow"},
      {"run a pages 1 status 0 music 0 0\n", "no sound line"},
      {"fade 1 2 3\n", "line 1: 'fade' outside a run"},
  };
  for (const auto& [text, says] : bad) {
    EXPECT_FALSE(ParseRecord(text, record, error)) << text;
    EXPECT_EQ(error.rfind(says, 0), 0u) << error;
  }
}

}  // namespace
