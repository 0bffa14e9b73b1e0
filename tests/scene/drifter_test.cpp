#include "scene/drifter.h"

#include <cmath>
#include <cstring>

#include "scene_fixture.h"

class DrifterTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    scratch_.assign(gfx::kDrifterScratchBytes, 0);
    gfx::DrifterBlocks[0] = scratch_.data();
    for (int k = 1; k <= 12; ++k) {
      blocks_[k].assign(3200, 0);
      gfx::DrifterBlocks[k] = blocks_[k].data();
    }
    // A recognisable picture: each byte names its column and row.
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) Screen()[y * 320 + x] = uint8_t(x * 7 + y * 13);
    before_.assign(Screen(), Screen() + 65536);
  }
  // Falls to row `row` at x = 140 on the next step (sin 0).
  static void PlaceForStep(int16_t kind, int16_t row) {
    demo::drifterKind = kind;
    demo::drifterRow = int16_t(row - 1);
    demo::drifterPhase = support::Real6(-1);
  }
  void FillWords(int kind, uint16_t w) {
    for (size_t i = 0; i < 1600; ++i) {
      blocks_[kind][2 * i] = uint8_t(w & 0xFF);
      blocks_[kind][2 * i + 1] = uint8_t(w >> 8);
    }
  }
  bool Unchanged() const { return std::memcmp(gfx::VirtualScreen, before_.data(), 65536) == 0; }

  std::vector<uint8_t> scratch_, blocks_[13], before_;
};

TEST_F(DrifterTest, IdleStepOnlyDrawsItsChance) {
  demo::drifterKind = 0;
  pc::SetRandSeed(4242);
  bool starts = pc::Random(450) == 0;
  uint32_t after = pc::RandSeed();
  pc::SetRandSeed(4242);
  demo::StepDrifter();
  EXPECT_EQ(pc::RandSeed(), after);
  EXPECT_EQ(demo::drifterKind != 0, starts);
  EXPECT_TRUE(Unchanged());
}

TEST_F(DrifterTest, StartAndAWholeFall) {
  demo::StartDrifter();
  EXPECT_EQ(demo::drifterRow, -19);
  EXPECT_GE(demo::drifterKind, 1);
  EXPECT_LE(demo::drifterKind, 12);
  const double phase = demo::drifterPhase.value().ToDouble();
  EXPECT_EQ(phase * 4, std::floor(phase * 4));
  EXPECT_LT(phase, 320);
  int drawn = 0;
  while (demo::drifterKind != 0) {
    demo::StepDrifter();
    if (demo::drifterKind != 0) ++drawn;
    ASSERT_LT(drawn, 1000);
  }
  EXPECT_EQ(drawn, 198);
  EXPECT_EQ(demo::drifterRow, 180);
  EXPECT_EQ(demo::drifterPhase.value().ToDouble(), phase + 199);
}

// The block's left edge after one step from each phase: x = round(sin(phase /
// 40 x pi) x 100) + 140 with the phase already advanced by 1.
TEST_F(DrifterTest, SwayAtSeveralPhases) {
  struct Case {
    double phase;  // after the step
    int x;
  };
  const Case kCases[] = {
      {0, 140},       // sin 0
      {20, 240},      // sin(pi / 2) = 1
      {60, 40},       // sin(3 pi / 2) = -1
      {10, 211},      // sin(pi / 4) x 100 = 70.71
      {3, 163},       // sin(0.075 pi) x 100 = 23.35, a quarter before the next
      {3.25, 165},    // sin(0.08125 pi) x 100 = 25.25
      {73.75, 93},    // sin(1.84375 pi) x 100 = -47.14
      {320.75, 146},  // sin(8.01875 pi) = sin(0.01875 pi): 5.89
      {-0.5, 136},    // sin(-0.0125 pi) x 100 = -3.93
      {1023.75, 44},  // sin(1.59375 pi) x 100 = -95.69, the last quarter kept
      {1024, 45},     // sin(1.6 pi) x 100 = -95.11, past the kept quarters
      {5.1, 179},     // sin(0.1275 pi) x 100 = 38.99, off the quarters
  };
  FillWords(12, 32000);  // kind 12 paints its 40 x 40 cells black
  // Twice: the first finds each sway, the second may take it as kept.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.phase << " pass " << pass);
      std::memcpy(Screen(), before_.data(), 65536);
      demo::drifterKind = 12;
      demo::drifterRow = 59;
      demo::drifterPhase = support::Real6(support::Ext80::FromDouble(c.phase - 1));
      demo::StepDrifter();
      for (int x = 0; x < 320; ++x) {
        bool inside = x >= c.x && x < c.x + 40;
        ASSERT_EQ(Screen()[60 * 320 + x], inside ? 0 : before_[60 * 320 + x]) << x;
      }
    }
  }
}

TEST_F(DrifterTest, TheStepToRow180DrawsNothing) {
  PlaceForStep(5, 180);
  FillWords(5, 1);
  demo::StepDrifter();
  EXPECT_EQ(demo::drifterKind, 0);
  EXPECT_TRUE(Unchanged());
}

TEST_F(DrifterTest, WindowWrapsFromThePictureBottomToItsTop) {
  // y = 99: the first row reads picture row 199 (offset 63,680 + x), the
  // second one would read 64,000 + x and reads picture row 100 instead.
  for (int x = 0; x < 320; ++x) {
    Scene()[63680 + x] = 0x11;
    Scene()[32000 + x] = 0x22;
    Scene()[32320 + x] = 0x33;
  }
  PlaceForStep(3, 99);
  demo::StepDrifter();
  EXPECT_EQ(Screen()[99 * 320 + 140], 0x11);
  EXPECT_EQ(Screen()[100 * 320 + 140], 0x22);
  EXPECT_EQ(Screen()[101 * 320 + 179], 0x33);
  EXPECT_EQ(Screen()[101 * 320 + 180], before_[101 * 320 + 180]);
  EXPECT_EQ(Screen()[101 * 320 + 139], before_[101 * 320 + 139]);
}

TEST_F(DrifterTest, ResamplingTables) {
  // All zeros keep the picture.
  PlaceForStep(4, 50);
  demo::StepDrifter();
  PlaceForStep(5, 50);
  demo::StepDrifter();
  EXPECT_TRUE(Unchanged());
  // Kind 4 reads 25 rows of absolute offsets.
  FillWords(4, 7);
  PlaceForStep(4, 50);
  demo::StepDrifter();
  EXPECT_EQ(Screen()[50 * 320 + 140], before_[7]);
  EXPECT_EQ(Screen()[74 * 320 + 179], before_[7]);
  EXPECT_EQ(Screen()[75 * 320 + 140], before_[75 * 320 + 140]);
}

TEST_F(DrifterTest, LensSamplesThePictureBeforeDrawing) {
  for (int kind = 6; kind <= 12; ++kind) {
    SCOPED_TRACE(kind);
    std::memcpy(Screen(), before_.data(), 65536);
    PlaceForStep(int16_t(kind), 60);
    demo::StepDrifter();  // all zeros: the block onto itself
    EXPECT_TRUE(Unchanged());
  }
  // Every cell shows its right-hand neighbour as it was, the last column
  // the pixel just right of the block.
  FillWords(8, 1);
  PlaceForStep(8, 60);
  demo::StepDrifter();
  for (int c = 0; c < 40; ++c) EXPECT_EQ(Screen()[60 * 320 + 140 + c], before_[60 * 320 + 141 + c]);
  // Negative displacements: one row up.
  std::memcpy(Screen(), before_.data(), 65536);
  FillWords(9, uint16_t(-320));
  PlaceForStep(9, 60);
  demo::StepDrifter();
  EXPECT_EQ(Screen()[99 * 320 + 150], before_[98 * 320 + 150]);
  // 32,000 paints the cell black.
  std::memcpy(Screen(), before_.data(), 65536);
  FillWords(12, 32000);
  PlaceForStep(12, 60);
  demo::StepDrifter();
  for (int r = 0; r < 40; ++r)
    for (int c = 0; c < 40; ++c) ASSERT_EQ(Screen()[(60 + r) * 320 + 140 + c], 0);
  EXPECT_EQ(Screen()[100 * 320 + 140], before_[100 * 320 + 140]);
  EXPECT_EQ(Screen()[60 * 320 + 180], before_[60 * 320 + 180]);
}

// Cells of every sort side by side (black, still, near and far, up and
// down): each destination byte and each scratch word as the rule gives them.
TEST_F(DrifterTest, LensCellsAndScratchWords) {
  std::vector<uint16_t> words(1600);
  for (size_t i = 0; i < 1600; ++i)
    words[i] = i % 7 == 3 ? 32000 : uint16_t(int32_t(i * 389 % 20001) - 10000);
  for (size_t i = 0; i < 1600; ++i) {
    blocks_[7][2 * i] = uint8_t(words[i]);
    blocks_[7][2 * i + 1] = uint8_t(words[i] >> 8);
  }
  PlaceForStep(7, 60);  // at x = 140
  demo::StepDrifter();
  const uint16_t d = 60 * 320 + 140;
  for (int r = 0; r < 40; ++r) {
    for (int c = 0; c < 40; ++c) {
      const size_t i = size_t(r * 40 + c);
      const uint16_t w = words[i];
      const uint8_t sample = w == 32000 ? 0 : before_[uint16_t(d + r * 320 + c + w)];
      const uint16_t word = w == 32000 ? 0 : uint16_t((w & 0xFF00) | sample);
      ASSERT_EQ(Screen()[d + r * 320 + c], sample) << r << ", " << c;
      ASSERT_EQ(scratch_[2 * i] | (scratch_[2 * i + 1] << 8), word) << r << ", " << c;
    }
  }
}

TEST_F(DrifterTest, XorImageAndBlocksAboveTheScreen) {
  std::vector<uint8_t> image = Image(40, 40, std::vector<uint8_t>(1600, 0xFF));
  gfx::DrifterBlocks[1] = image.data();
  PlaceForStep(1, 30);
  demo::StepDrifter();
  EXPECT_EQ(Screen()[30 * 320 + 140], uint8_t(~before_[30 * 320 + 140]));
  EXPECT_EQ(Screen()[69 * 320 + 179], uint8_t(~before_[69 * 320 + 179]));
  // The first drawn step is at row -18: rows 0..21 hold the block's lower
  // part, the rows above wrap to the unshown end of the block.
  gfx::DrifterBlocks[2] = image.data();
  for (int kind = 1; kind <= 12; ++kind) {
    std::memcpy(Screen(), before_.data(), 65536);
    if (kind > 2) FillWords(kind, 32000);
    PlaceForStep(int16_t(kind), -18);
    demo::StepDrifter();
    ASSERT_EQ(std::memcmp(Screen() + 22 * 320, before_.data() + 22 * 320, 163 * 320), 0) << kind;
  }
}
