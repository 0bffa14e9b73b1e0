// songdata: the song files come out byte for byte the same from the same
// sources, and a faulty score or instrument is refused with its place.
#include <gtest/gtest.h>

#include "tests/tools/songs_tool_run.h"

namespace {

using songs_test::RunTool;

// The reference is the pair of files the build left in ODEMO_DATA_DIR, so this compares two
// separate runs of the tool on the same sources and needs the data to be built first.
TEST(SongData, RebuildsTheSongsByteForByte) {
  std::string dir = songs_test::TempFolder("rebuild");
  std::string songs = std::string(ODEMO_SOURCE_DIR) + "/data/songs/";
  auto r = RunTool(ODEMO_SONGDATA, {"--instruments", songs + "instruments.txt", "--out", dir,
                                    songs + "amberfold.txt", songs + "skylance.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
  for (const char* name : {"AMBER.TUN", "SKYLANCE.TUN"}) {
    auto built = songs_test::ReadBytes(std::string(ODEMO_DATA_DIR) + "/" + name);
    auto again = songs_test::ReadBytes(dir + "/" + name);
    // ReadBytes gives an empty vector for a file it cannot open, so two missing files would
    // compare equal; the size check rules that out.
    ASSERT_GT(built.size(), 128u) << name;
    EXPECT_TRUE(built == again) << name;
  }
  // A failed ASSERT returns before this and leaves the folder behind; TempFolder empties a
  // leftover of the same name.
  std::filesystem::remove_all(dir);
}

// The score below uses only tone. The vibrato of wobble does not suit its loop, which is refused
// only once a sample uses it, so wobble can stand here without failing the unedited score.
constexpr const char* kInstruments =
    "instrument tone\n"
    "  kind tone\n"
    "  centre C4\n"
    "  length 200\n"
    "  loop 50\n"
    "  osc saw 0 1\n"
    "instrument wobble\n"
    "  kind tone\n"
    "  centre C4\n"
    "  length 300\n"
    "  loop 100\n"
    "  vibrato 5 20 150\n"
    "  osc sine 0 1\n";

// A score of one bar of four steps; each case replaces one piece of text.
constexpr const char* kScore =
    "file T.TUN\n"
    "title Test\n"
    "description A test\n"
    "tempo 2756\n"
    "bar 4\n"
    "track 0 a\n"
    "track 1 b\n"
    "sample 1 t tone 20\n"
    "phrase p t\n"
    "  C4 . C#4 - |\n"
    "section s\n"
    "  a p\n"
    "  b ~4\n"
    "order s\n";

// The first occurrence of find is swapped for replace, and expected must then appear somewhere in
// the tool's output. The instrument cases use the same struct.
struct ScoreCase {
  const char* name;
  const char* find;
  const char* replace;
  const char* expected;
};

// Each edit should break one rule only. For the track limit, p*901 is 901 * 4 = 3604 steps, so the
// rest of the other part grows to ~3604 too; otherwise the differing lengths would be a second
// fault.
const ScoreCase kScoreCases[] = {
    {"bar line off the bar", "C4 . C#4 - |", "C4 . C#4 |", "bar line after 3 steps; bars have 4"},
    {"parts of different lengths", "  b ~4", "  b ~8", "its parts differ in length (4 and 8 steps)"},
    {"more steps than a track holds", "  a p\n  b ~4", "  a p*901\n  b ~3604",
     "the song has 3604 steps; a track holds 3600"},
    {"unknown phrase", "  a p", "  a q", "section s: unknown phrase q"},
    {"title too long", "title Test", "title Thirty-two characters of a title", "title: 1 to 31 characters"},
    {"volume out of range", "C4 . C#4", "C4:32 . C#4", "volume of \"C4:32\" must be 0..31"},
    {"unknown note", "C#4 -", "H4 -", "\"H4\" is no note, key or step mark"},
    {"unknown instrument", "sample 1 t tone 20", "sample 1 t bell 20", "unknown instrument bell"},
    {"vibrato inside the loop's start", "sample 1 t tone 20", "sample 1 t wobble 20",
     "vibrato must be fully in before the loop starts"},
};

// The unedited score must pass first, so that each later refusal is down to the edit and not to
// the base text.
TEST(SongData, RefusesFaultyScores) {
  std::string dir = songs_test::TempFolder("scores");
  songs_test::WriteText(dir + "/instruments.txt", kInstruments);
  auto run = [&](const std::string& score) {
    songs_test::WriteText(dir + "/score.txt", score);
    return RunTool(ODEMO_SONGDATA,
                   {"--instruments", dir + "/instruments.txt", "--out", dir, dir + "/score.txt"});
  };
  auto ok = run(kScore);
  ASSERT_EQ(ok.exit_code, 0) << ok.out;
  // The output is named by the score's "file" line, not by score.txt.
  auto check = RunTool(ODEMO_DATA_TOOL, {"check", dir + "/T.TUN"});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  for (const ScoreCase& c : kScoreCases) {
    std::string score = kScore;
    size_t at = score.find(c.find);
    // Changing kScore can leave a case without its text; replace would throw on npos, so this
    // stops with the case's name instead.
    ASSERT_NE(at, std::string::npos) << c.name;
    score.replace(at, std::string(c.find).size(), c.replace);
    auto r = run(score);
    EXPECT_EQ(r.exit_code, 1) << c.name << "\n" << r.out;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.name << "\n" << r.out;
  }
  std::filesystem::remove_all(dir);
}

// Each case replaces one piece of kInstruments (the score stays kScore).
const ScoreCase kInstrumentCases[] = {
    {"a number missing", "length 200", "length", "malformed \"length\" line"},
    {"one of three numbers missing", "vibrato 5 20 150", "vibrato 5 20", "malformed \"vibrato\" line"},
    {"a word for a number", "loop 50", "loop long", "malformed \"loop\" line"},
    {"a cutoff of 0 Hz", "osc saw 0 1", "osc saw 0 1\n  cutoff 0 2000 100", "cutoffs must be above 0 Hz"},
    {"a body sweep of 0", "osc saw 0 1", "osc saw 0 1\n  body 80 40 0 100 1", "body times must be above 0"},
    {"a noise decay of 0", "osc saw 0 1", "osc saw 0 1\n  noise 1 0 100 5000", "noise decay must be above 0"},
    {"an unknown setting", "osc saw 0 1", "osc saw 0 1\n  wobble 3", "unknown instrument setting \"wobble\""},
};

// No unedited run here: RefusesFaultyScores already shows that kInstruments and kScore work
// together.
TEST(SongData, RefusesFaultyInstruments) {
  std::string dir = songs_test::TempFolder("instruments");
  songs_test::WriteText(dir + "/score.txt", kScore);
  for (const ScoreCase& c : kInstrumentCases) {
    std::string instruments = kInstruments;
    size_t at = instruments.find(c.find);
    ASSERT_NE(at, std::string::npos) << c.name;
    // "osc saw 0 1" occurs in tone, so added lines land in the instrument the score plays. The
    // vibrato case edits wobble, which no sample uses: a malformed line is refused even there.
    instruments.replace(at, std::string(c.find).size(), c.replace);
    songs_test::WriteText(dir + "/instruments.txt", instruments);
    auto r = RunTool(ODEMO_SONGDATA,
                     {"--instruments", dir + "/instruments.txt", "--out", dir, dir + "/score.txt"});
    EXPECT_EQ(r.exit_code, 1) << c.name << "\n" << r.out;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.name << "\n" << r.out;
  }
  std::filesystem::remove_all(dir);
}

// The first step of every track starts something or silences its voice, so
// that a looping song begins again as it began the first time.
TEST(SongData, FirstStepOfEveryTrackIsAnEvent) {
  std::string dir = songs_test::TempFolder("first");
  songs_test::WriteText(dir + "/instruments.txt", kInstruments);
  songs_test::WriteText(dir + "/score.txt", kScore);
  auto r = RunTool(ODEMO_SONGDATA,
                   {"--instruments", dir + "/instruments.txt", "--out", dir, dir + "/score.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  auto b = songs_test::ReadBytes(dir + "/T.TUN");
  // One sample block, then the tracks.
  size_t at = 128 + 4 + size_t(b[128] | b[129] << 8);
  ASSERT_EQ(b[40], 3);  // four tracks
  // Only track 0 has a note, C4 with sample 1. Track 1 has a rest, and tracks 2 and 3 are not in
  // the score at all, yet all three must open with the silencing pair 60, 0.
  const uint8_t expected[4][2] = {{60, 1}, {60, 0}, {60, 0}, {60, 0}};
  for (int t = 0; t < 4; ++t) {
    // Skips the 4 bytes before the track's data and the 32 bytes ahead of its events.
    size_t events = at + 4 + 32;
    EXPECT_EQ(b[at + 6] | b[at + 7] << 8, 4) << "track " << t;  // Length
    EXPECT_EQ(b[events], expected[t][0]) << "track " << t;
    EXPECT_EQ(b[events + 1], expected[t][1]) << "track " << t;
    // Tracks have a fixed size however short the song: 10832 = 32 + 3600 * 3, three bytes for each
    // step a track can hold.
    at += 4 + 10832;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
