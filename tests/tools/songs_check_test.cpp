// odemo-data check and info on song files: the built songs pass, and every
// way a file can break the format is named with its block, field and offset.
#include <gtest/gtest.h>

#include <functional>

#include "platform/machine.h"
#include "platform/services/console.h"
#include "sound/mixer.h"
#include "sound/song.h"
#include "tests/common/test_support.h"
#include "tests/tools/songs_tool_run.h"

namespace {

using songs_test::RunTool;

// Writes the low 16 bits, low byte first: 3601 (0x0E11) becomes 11 0E. The vector is not grown, so
// at + 1 must lie inside it.
void Put16(std::vector<uint8_t>& b, size_t at, unsigned v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
// Low byte first as well: 58 + 0x10000 becomes 3A 00 01 00, which is how a case sets high bits
// while the low word still reads 58.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A small valid song: one sample of 10 bytes (loop 4) at offset 128 and one
// track block at offset 190 (events from 226); 11,026 bytes in all.
std::vector<uint8_t> SmallSong() {
  // Header, then a size field and 58 bytes for the sample, then a size field and 10832 bytes for
  // the track. The zero fill leaves unset fields at 0.
  std::vector<uint8_t> b(128 + 4 + 58 + 4 + 10832, 0);
  b[4] = 4;
  std::copy_n("Test", 4, b.begin() + 5);
  Put16(b, 36, 2756);
  b[38] = 1;   // LoopSong
  b[39] = 1;   // SampleCount
  b[40] = 0;   // LastTrack
  b[105] = b[106] = 4;
  // Must stay equal to the Length at offset 138 plus 48; the cases break this rule from both
  // sides.
  Put32(b, 128, 58);
  const uint8_t one[6] = {0x81, 0, 0, 0, 0, 0};
  std::copy_n(one, 6, b.begin() + 132);
  Put16(b, 138, 10);  // Length
  // The loop is the tail of the sample, so its length may be at most Length.
  Put16(b, 140, 4);   // LoopLength
  for (int i = 0; i < 10; ++i) b[177 + size_t(i)] = uint8_t(128 + 10 * (i % 2));
  Put32(b, 190, 10832);
  Put16(b, 196, 2);  // track Length
  // Fills the whole record, not just the two steps in use: 226 + 3 * 3600 = 11026, the end of the
  // file. Note 128 starts nothing, and 255 keeps the instrument and the volume.
  for (size_t e = 0; e < 3600; ++e) {
    b[226 + 3 * e] = 128;
    b[227 + 3 * e] = b[228 + 3 * e] = 255;
  }
  // Step 0 plays note 60 on sample 1 at volume 20; step 1 keeps the filler and changes nothing.
  b[226] = 60;
  b[227] = 1;
  b[228] = 20;
  return b;
}

// One way to damage a SmallSong. The change edits the bytes in place and may also shorten the
// file.
struct Case {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> change;
  bool refused;          // by the demo's loader; the checker must say the same
  const char* expected;  // a part of the checker's message
};

// The offsets in the messages follow from SmallSong's layout, so moving a field there means
// changing them here. Cutting the file to 190 bytes, for example, ends it right after the sample
// (128 + 4 + 58), where the track's size field should begin. The short track block lowers the size
// and drops one byte together, so that the file still ends with its block.
const Case kCases[] = {
    {"short header", [](auto& b) { b.resize(100); }, true,
     "header: the file ends at offset 100, inside the 128-byte header"},
    {"too many samples", [](auto& b) { b[39] = 33; }, true,
     "header: SampleCount at offset 39 is 33; expected 0..32"},
    {"too many tracks", [](auto& b) { b[40] = 17; }, true,
     "header: LastTrack at offset 40 is 17; expected 0..16"},
    {"sample size not Length + 48", [](auto& b) { Put32(b, 128, 59); }, true,
     "sample 1 (block at offset 128): block size at offset 128 is 59; expected Length + 48 = 58"},
    {"sample Length not its size", [](auto& b) { Put16(b, 138, 12); }, true,
     "block size at offset 128 is 58; expected Length + 48 = 60 (Length is 12 at offset 138)"},
    {"sample block shorter than its head", [](auto& b) { Put32(b, 128, 47); }, true,
     "block size at offset 128 is 47; expected at least 48"},
    {"loop longer than the sample", [](auto& b) { Put16(b, 140, 11); }, true,
     "sample 1 (block at offset 128): LoopLength at offset 140 is 11; expected at most Length 10"},
    {"track block too large", [](auto& b) { Put32(b, 190, 10833); }, true,
     "track 0 (block at offset 190): block size at offset 190 is 10833; expected at most 10832"},
    {"track too long", [](auto& b) { Put16(b, 196, 3601); }, true,
     "track 0 (block at offset 190): Length at offset 196 is 3601; expected 0..3600"},
    {"file ends inside the track", [](auto& b) { b.resize(5000); }, true,
     "track 0 (block at offset 190): the file ends at offset 5000, inside the track (it needs 10832 "
     "bytes from offset 194 to 11026)"},
    {"file ends before the track", [](auto& b) { b.resize(190); }, true,
     "track 0 (block at offset 190): the file ends at offset 190, inside the block size"},
    {"file ends inside the sample", [](auto& b) { b.resize(150); }, true,
     "sample 1 (block at offset 128): the file ends at offset 150, inside the sample head"},
    // What the loader takes: texts are cut, high bits of sizes unread, a
    // short track block fills the front of its record, and an instrument
    // past the slots plays silence.
    {"title length byte 255", [](auto& b) { b[4] = 255; }, false,
     "warning: header: Title length at offset 4 passes its 31 characters"},
    {"description too long", [](auto& b) { b[41] = 64; }, false,
     "warning: header: Description length at offset 41 passes its 63 characters"},
    {"sample size with high bits", [](auto& b) { Put32(b, 128, 58 + 0x10000); }, false,
     "warning: sample 1 (block at offset 128): block size at offset 128 is 65594; only its low 16 bits (58)"},
    {"track size with high bits", [](auto& b) { Put32(b, 190, 10832 + 0x70000); }, false,
     "only its low 16 bits (10832) are read"},
    {"short track block", [](auto& b) { Put32(b, 190, 10831); b.pop_back(); }, false,
     "warning: track 0 (block at offset 190): a block of 10831 bytes fills the front"},
    {"event instrument", [](auto& b) { b[227] = 33; }, false,
     "warning: track 0 (block at offset 190): 1 events select an Instrument above 32"},
};

// A file with warnings still gets exit code 0, so the absence of warnings is checked on its own.
TEST(SongCheck, BuiltSongsAreValid) {
  for (const char* name : {"AMBER.TUN", "SKYLANCE.TUN"}) {
    auto r = RunTool(ODEMO_DATA_TOOL, {"check", std::string(ODEMO_DATA_DIR) + "/" + name});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("valid song"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
  }
}

// Gives each damaged file to the checker and to the sound module's own loader, and holds both to
// the same refused flag. A rule changed in only one of them fails here when a case covers it.
TEST(SongCheck, SaysWhatTheLoaderSays) {
  std::string dir = songs_test::TempFolder("check");
  std::string good = dir + "/GOOD.TUN";
  songs_test::WriteBytes(good, SmallSong());
  auto ok = RunTool(ODEMO_DATA_TOOL, {"check", good});
  ASSERT_EQ(ok.exit_code, 0) << ok.out;
  // LoadSong runs inside this test process, so the machine and the sound module must be up before
  // the first case.
  test_support::StartHeadlessMachine();
  sound::SoundModuleInit();
  for (const Case& c : kCases) {
    // Starts from a new copy each time, so that one case's damage does not carry over to the next.
    std::vector<uint8_t> b = SmallSong();
    c.change(b);
    std::string path = dir + "/CASE.TUN";
    songs_test::WriteBytes(path, b);
    auto r = RunTool(ODEMO_DATA_TOOL, {"check", path});
    EXPECT_EQ(r.exit_code, c.refused ? 1 : 0) << c.name << "\n" << r.out;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.name << "\n" << r.out;
    sound::Song* song = nullptr;
    // A refusal ends the program with code 255, which ExitCodeOf catches; -1 means that LoadSong
    // returned normally.
    const int code = test_support::ExitCodeOf([&] { sound::LoadSong(song, path); });
    EXPECT_EQ(code, c.refused ? 255 : -1) << c.name << ": the loader\n" << pc::ConsoleTakeOutput();
    // Runs after refused loads too, so that no song is carried into the next case.
    sound::DisposeSong(song);
  }
  test_support::StopMachine();
  // One good and one broken file: every file is reported, and the answer is 1.
  std::vector<uint8_t> broken = SmallSong();
  broken[39] = 33;
  songs_test::WriteBytes(dir + "/BROKEN.TUN", broken);
  auto both = RunTool(ODEMO_DATA_TOOL, {"check", good, dir + "/BROKEN.TUN"});
  EXPECT_EQ(both.exit_code, 1);
  EXPECT_NE(both.out.find("GOOD.TUN: valid song"), std::string::npos) << both.out;
  std::filesystem::remove_all(dir);
}

// A hundred bad events must give one line with their count, and the file still passes because such
// events only play silence.
TEST(SongCheck, ReportsManyBadEventsBriefly) {
  std::string dir = songs_test::TempFolder("events");
  std::vector<uint8_t> b = SmallSong();
  // SmallSong's Length of 2 would cover just two of the changed events.
  Put16(b, 196, 100);
  for (size_t e = 0; e < 100; ++e) b[227 + 3 * e] = 99;
  songs_test::WriteBytes(dir + "/MANY.TUN", b);
  auto r = RunTool(ODEMO_DATA_TOOL, {"check", dir + "/MANY.TUN"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("100 events select an Instrument above 32, which plays silence"),
            std::string::npos) << r.out;
  std::filesystem::remove_all(dir);
}

// The third event sets a volume without a note, so the listing has to carry instrument and volume
// from step to step to know the level of a later note.
TEST(SongInfo, TracksShowTheLevelsTheirNotesStartAt) {
  std::string dir = songs_test::TempFolder("levels");
  std::vector<uint8_t> b = SmallSong();
  Put16(b, 196, 5);
  // note (sample 1, volume 20); note keeping both; a volume change alone;
  // a note at the new volume; a note on the silent sample, left out.
  const uint8_t events[5][3] = {{60, 1, 20}, {62, 255, 40}, {128, 255, 8}, {64, 255, 255}, {64, 0, 31}};
  // Overwrites the first five events, SmallSong's opening note included.
  for (size_t e = 0; e < 5; ++e) std::copy_n(events[e], 3, b.begin() + 226 + 3 * long(e));
  songs_test::WriteBytes(dir + "/LEVELS.TUN", b);
  auto r = RunTool(ODEMO_DATA_TOOL, {"info", dir + "/LEVELS.TUN"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // The notes start at 20, 20 and 8: volume 40 is above 31 and keeps the 20, and the fourth event
  // takes the 8 set before it. That gives 48 / 3 = 16.0. The note on sample 0 counts among the 4
  // notes but not in the average, the range or the sample list, which the newline pins to end
  // after 1.
  EXPECT_NE(r.out.find("4 notes, volume 16.0 (8..20), samples 1\n"), std::string::npos) << r.out;
  std::filesystem::remove_all(dir);
}

// Tempo is the length of a step in units of 1/11025 s: 11025 / 1838 gives 5.998 steps a second,
// and 640 steps last 640 * 1838 / 11025 = 106.7 s. Each part is searched for on its own, so their
// order in the listing is free.
TEST(SongInfo, DescribesTheBuiltSong) {
  auto r = RunTool(ODEMO_DATA_TOOL, {"info", std::string(ODEMO_DATA_DIR) + "/AMBER.TUN"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  for (const char* part : {"Title:       \"Amberfold\"", "Tempo:       1838 (5.998 steps/s)",
                           "LoopSong:    yes", "Samples:     10", "AMLEAD", "loop", "one-shot",
                           "tuning", "Tracks:      4", "length  640 steps (106.7 s)"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
}

}  // namespace
