// The show as a user sees it: whole headless runs recorded frame by frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "run_odemo.h"
#include "show_frames.h"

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
