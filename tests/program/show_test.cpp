// The show as a user sees it: whole headless runs recorded frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/devices/vga.h"
#include "run_odemo.h"
#include "show_frames.h"
#include "wav_read.h"

namespace fs = std::filesystem;
using namespace testing_odemo;

namespace {

bool HaveData() {
  for (const char* name : {"AMBER.IMG", "AMBER.pal"})
    if (!fs::exists(fs::path(ODEMO_DATA_DIR) / name)) return false;
  return true;
}

// A silent run (no sound device) with scripted keys, recorded into DIR/rec.
RunResult Show(const std::string& dir, const std::string& keys, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"--headless", "--time", "10:00:00", "/D0", "--keys", keys,
                                   "--record", dir + "/rec"};
  args.insert(args.end(), extra.begin(), extra.end());
  fs::remove_all(dir + "/rec");
  return RunOdemo(args, dir);
}

// Rows 130..137 of the title ("Initializing") as a mask of lit pixels.
std::vector<bool> TitleLineMask(const Frame& f) {
  std::vector<bool> mask;
  for (int y = 130; y < 138; ++y)
    for (int x = 0; x < 320; ++x) mask.push_back(!f.At(x, y).Black());
  return mask;
}

// Character cells of the progress bar (centred on x = 159 at y = 140) that
// are one solid lit colour: the full blocks.
int FullBarCells(const Frame& f) {
  int full = 0;
  for (int cell = 0; cell < 7; ++cell) {
    int x0 = 159 - 28 + cell * 8;
    Rgb c = f.At(x0, 140);
    bool solid = !c.Black();
    for (int y = 140; y < 148 && solid; ++y)
      for (int x = x0; x < x0 + 8 && solid; ++x) solid = f.At(x, y) == c;
    full += solid;
  }
  return full;
}

// The progress bar's states over the frames that show the title screen.
std::vector<int> BarStates(const std::vector<Frame>& frames) {
  std::vector<int> states;
  std::vector<bool> title;
  for (const Frame& f : frames) {
    bool bar_lit = !f.At(159 - 28, 141).Black() || !f.At(159 - 27, 140).Black();
    if (title.empty()) {
      if (!bar_lit) continue;
      title = TitleLineMask(f);  // the first frame with the bar
    } else if (TitleLineMask(f) != title) {
      break;  // the show has begun
    }
    int n = FullBarCells(f);
    if (states.empty() || states.back() != n) states.push_back(n);
  }
  return states;
}

// Share of view pixels (rows top..top+79) whose mirror row shows their
// reflection colour.
double MirroredShare(const Frame& f, int top) {
  int match = 0, lit = 0;
  for (int k = 0; k < 80; ++k)
    for (int x = 0; x < 320; ++x) {
      Rgb up = f.At(x, top + k);
      lit += !up.Black();
      match += f.At(x, top + 159 - k) == Reflected(up);
    }
  return lit < 80 * 320 / 2 ? 0.0 : double(match) / (80 * 320);
}

// A frame in the dark palette: only black, the white ramp and its
// reflection, all of which have equal red and green.
bool DarkPaletteFrame(const Frame& f) {
  for (int y = 20; y < 180; ++y)
    for (int x = 0; x < 320; ++x) {
      Rgb c = f.At(x, y);
      if (c.r != c.g) return false;
    }
  return true;
}

const Frame* FirstFrameAfter(const std::vector<Frame>& frames, int64_t ms) {
  for (const Frame& f : frames)
    if (f.time_ms >= ms) return &f;
  return nullptr;
}

}  // namespace

TEST(Show, ProgressBarFillsOnTheFirstStartAndNotWhenLoading) {
  if (!HaveData()) GTEST_SKIP() << "no data files in " << ODEMO_DATA_DIR;
  std::string dir = MakeRunFolder("show-bar");
  RunResult first = Show(dir, "1:!");
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_EQ(fs::file_size(dir + "/AMBER.TAB"), 224000u);
  EXPECT_EQ(BarStates(ReadRecording(dir + "/rec")), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));

  // The second start loads the file: the bar stays empty and the file as it was.
  std::ifstream in(dir + "/AMBER.TAB", std::ios::binary);
  std::string before((std::istreambuf_iterator<char>(in)), {});
  RunResult second = Show(dir, "1:!");
  ASSERT_EQ(second.exit_code, 0);
  EXPECT_EQ(BarStates(ReadRecording(dir + "/rec")), (std::vector<int>{0}));
  std::ifstream again(dir + "/AMBER.TAB", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), before);
}

TEST(Show, RunsWhenTheCacheFileCannotBeWritten) {
  if (!HaveData()) GTEST_SKIP() << "no data files in " << ODEMO_DATA_DIR;
  std::string dir = MakeRunFolder("show-nocache");
  // A folder in the way of the file the cache is first written to.
  fs::create_directory(dir + "/AMBER.TA$");
  RunResult r = Show(dir, "3:!");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(dir + "/AMBER.TAB"));
  std::vector<Frame> frames = ReadRecording(dir + "/rec");
  EXPECT_EQ(BarStates(frames), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_GT(frames.back().time_ms, 3000);
}

TEST(Show, ADamagedCacheFileIsBuiltAgain) {
  if (!HaveData()) GTEST_SKIP() << "no data files in " << ODEMO_DATA_DIR;
  // Zeros of the right size, as an unsynced write can leave after a power cut.
  std::string fresh = MakeRunFolder("show-fresh-cache"), dir = MakeRunFolder("show-zero-cache");
  ASSERT_EQ(Show(fresh, "1:!").exit_code, 0);
  std::ofstream(dir + "/AMBER.TAB", std::ios::binary) << std::string(224000, '\0');
  RunResult r = Show(dir, "1:!");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(BarStates(ReadRecording(dir + "/rec")), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  EXPECT_EQ(bytes(dir + "/AMBER.TAB"), bytes(fresh + "/AMBER.TAB"));
  EXPECT_FALSE(fs::exists(dir + "/AMBER.TA$"));
}

TEST(Show, ViewReflectionSceneChangeHeaderAndEnd) {
  if (!HaveData()) GTEST_SKIP() << "no data files in " << ODEMO_DATA_DIR;
  std::string dir = MakeRunFolder("show-scene");
  RunResult r = Show(dir, "8:Space,12:T,15:Esc");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<Frame> frames = ReadRecording(dir + "/rec");
  ASSERT_GT(frames.size(), 100u);

  // Between the fades the lower half is the upper half mirrored, in the
  // reflection colours.
  int mirrored = 0;
  for (const Frame& f : frames)
    if (f.time_ms > 3000 && f.time_ms < 8000) mirrored += MirroredShare(f, 20) > 0.85;
  EXPECT_GT(mirrored, 40);

  // Space: the new scene starts in the dark palette and fades in from it.
  bool dark = false, lit_after = false;
  for (const Frame& f : frames) {
    if (f.time_ms < 8000 || f.time_ms > 11000) continue;
    if (DarkPaletteFrame(f)) dark = true;
    else if (dark) lit_after = true;
  }
  EXPECT_TRUE(dark);
  EXPECT_TRUE(lit_after);
  const Frame* before_space = FirstFrameAfter(frames, 7500);
  ASSERT_NE(before_space, nullptr);
  EXPECT_FALSE(DarkPaletteFrame(*before_space));

  // T: the header above the view, which moves down to rows 40..199.
  const Frame* no_header = FirstFrameAfter(frames, 11500);
  const Frame* header = FirstFrameAfter(frames, 13500);
  ASSERT_NE(no_header, nullptr);
  ASSERT_NE(header, nullptr);
  auto white_in_rows = [](const Frame& f, int from, int to) {
    int n = 0;
    for (int y = from; y < to; ++y)
      for (int x = 0; x < 320; ++x) n += f.At(x, y) == Rgb{255, 255, 255};
    return n;
  };
  EXPECT_EQ(white_in_rows(*no_header, 0, 20), 0);
  EXPECT_GT(white_in_rows(*header, 3, 11), 100);   // "Orvanta#3 - Amberfold"
  EXPECT_GT(white_in_rows(*header, 15, 23), 50);   // "By: ..."
  EXPECT_GT(MirroredShare(*header, 40), 0.85);

  // Esc: the picture fades to black, and the last frame is black.
  const Frame& last = frames.back();
  EXPECT_GT(last.time_ms, 15000);
  EXPECT_LT(last.time_ms, 17000);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_TRUE(last.At(x, y).Black()) << x << "," << y;
}

TEST(Show, SameOptionsGiveTheSameFrames) {
  if (!HaveData()) GTEST_SKIP() << "no data files in " << ODEMO_DATA_DIR;
  std::string a = MakeRunFolder("show-same-a"), b = MakeRunFolder("show-same-b");
  const std::string keys = "2:S,3:R,4:]";
  ASSERT_EQ(Show(a, keys + ",6:Esc", {"/F9"}).exit_code, 0);
  ASSERT_EQ(Show(b, keys + ",6:Esc", {"/F9"}).exit_code, 0);
  std::vector<Frame> fa = ReadRecording(a + "/rec"), fb = ReadRecording(b + "/rec");
  ASSERT_EQ(fa.size(), fb.size());
  for (size_t i = 0; i < fa.size(); ++i) {
    ASSERT_EQ(fa[i].time_ms, fb[i].time_ms) << i;
    ASSERT_EQ(fa[i].rgb, fb[i].rgb) << fa[i].file;
  }
}

// --start S headless: the show runs from power-on as ever, and its
// recording begins at the first retrace R from S on: the frame on the
// screen then (as at R), then the full run's frames after R at their
// machine times; sound.wav the full run's ticks from R on, heard.wav its
// samples from R x 48,000 on.
TEST(Show, StartRecordsTheFullRunFromThere) {
  if (!HaveData()) GTEST_SKIP() << "no data files in " << ODEMO_DATA_DIR;
  const std::string dir = MakeRunFolder("show-start");
  auto run = [&dir](const std::string& rec, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--headless", "--time", "10:00:00", "/D1", "/M4", "/P1", "/F9",
                                     "--keys", "6:Space,10:!", "--record", rec};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = RunOdemo(args, dir);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  };
  // Past the show's end nothing is recorded. (The run also makes the
  // frame-table cache, which the first run shows being built.)
  run("past-end", {"--start", "100"});
  EXPECT_TRUE(ReadRecording(dir + "/past-end").empty());
  EXPECT_TRUE(ReadWav(dir + "/past-end/sound.wav").data.empty());
  EXPECT_TRUE(ReadWav(dir + "/past-end/heard.wav").data.empty());
  run("full", {});
  const std::vector<Frame> full = ReadRecording(dir + "/full");
  const Wav full_sound = ReadWav(dir + "/full/sound.wav"), full_heard = ReadWav(dir + "/full/heard.wav");
  ASSERT_GT(full.size(), 100u);
  auto tail_of = [](const std::vector<uint8_t>& whole, const std::vector<uint8_t>& part) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.end() - long(part.size()));
  };
  // Before the picture opens (at the first retrace, 13 ms), during the
  // show, on a retrace, and just after one.
  const int64_t retrace = pc::VgaNextRetraceStart(8'500'000'000);
  const std::vector<int64_t> starts = {5'000'000, 7'300'000'000, retrace, retrace + 1};
  size_t sound_at_7_3 = 0;
  int64_t from_7_3 = 0;
  for (const int64_t ns : starts) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9f", double(ns) / 1e9);
    SCOPED_TRACE(std::string("--start ") + text);
    run(std::string("from-") + text, {"--start", text});
    const int64_t from = pc::VgaNextRetraceStart(ns - 1);
    const std::vector<Frame> part = ReadRecording(dir + "/from-" + text);
    std::vector<const Frame*> want;
    Frame at_start;
    for (const Frame& f : full) {
      if (f.time_ms * 1'000'000 <= from) {
        at_start = f;
        at_start.time_ms = from / 1'000'000;
      } else {
        if (want.empty() && !at_start.file.empty()) want.push_back(&at_start);
        want.push_back(&f);
      }
    }
    ASSERT_EQ(part.size(), want.size());
    for (size_t i = 0; i < part.size(); ++i) {
      ASSERT_EQ(part[i].time_ms, want[i]->time_ms) << part[i].file;
      ASSERT_EQ(part[i].rgb, want[i]->rgb) << part[i].file;
    }
    const Wav sound = ReadWav(dir + "/from-" + text + "/sound.wav");
    const Wav heard = ReadWav(dir + "/from-" + text + "/heard.wav");
    EXPECT_EQ(sound.rate, full_sound.rate);
    EXPECT_TRUE(tail_of(full_sound.data, sound.data)) << sound.data.size() << " of " << full_sound.data.size();
    EXPECT_TRUE(tail_of(full_heard.data, heard.data));
    EXPECT_EQ(full_heard.data.size() - heard.data.size(), size_t(2 * (from * 48 / 1'000'000)));
    if (ns == 5'000'000) {
      EXPECT_EQ(sound.data.size(), full_sound.data.size());  // before the sound starts
      continue;
    }
    // Both end with the run, so they begin together, within a tick.
    EXPECT_NEAR(double(sound.data.size()) / 11048, double(heard.data.size() / 2) / 48000, 1.0 / 11048);
    if (ns == 7'300'000'000) {
      sound_at_7_3 = sound.data.size();
      from_7_3 = from;
      // Its keys.txt replays it with the same start.
      std::ifstream keys(dir + "/from-" + text + "/keys.txt");
      const std::string said((std::istreambuf_iterator<char>(keys)), std::istreambuf_iterator<char>());
      EXPECT_NE(said.find("odemo --headless --time 10:00:00 --start 7.3 /D1"), std::string::npos) << said;
    } else {
      // The ticks at 11,048 Hz between the two starts.
      EXPECT_NEAR(double(sound_at_7_3 - sound.data.size()), double(from - from_7_3) / 1e9 * 11048, 1.0);
    }
  }
}
