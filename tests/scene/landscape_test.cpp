#include "scene/landscape.h"

#include <algorithm>
#include <cstring>

#include "scene_fixture.h"

class LandscapeTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    picture_.assign(65536, 0xFF);
    demo::landscapeTarget = picture_.data();
  }
  // Rows that were drawn into.
  std::vector<int> DrawnRows() const {
    std::vector<int> rows;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (picture_[size_t(y) * 320 + x] != 0xFF) {
          rows.push_back(y);
          break;
        }
    return rows;
  }
  bool OutsideUntouched() const {
    return std::all_of(picture_.begin() + 64000, picture_.end(), [](uint8_t b) { return b == 0xFF; });
  }
  // Random draws made by f.
  template <typename F>
  static int DrawsOf(F f) {
    pc::SetRandSeed(777);
    f();
    uint32_t after = pc::RandSeed();
    pc::SetRandSeed(777);
    for (int n = 0; n < 100000; ++n) {
      if (pc::RandSeed() == after) return n;
      pc::Random(2);
    }
    return -1;
  }
  std::vector<uint8_t> picture_;
};

TEST_F(LandscapeTest, InitTargetsTheDisplay) {
  demo::InitLandscape();
  EXPECT_EQ(demo::landscapeTarget, pc::DisplayMemory());
}

TEST_F(LandscapeTest, HalfShiftedSpansStayInTheLowerHalfOfTheirRange) {
  pc::SetRandSeed(99);
  for (int i = 0; i < 200; ++i) {
    int16_t c0 = int16_t(pc::Random(100)), c1 = int16_t(c0 + pc::Random(40));
    int16_t x0 = int16_t(pc::Random(300)), x1 = int16_t(x0 + 1 + pc::Random(19));
    int16_t y = int16_t(pc::Random(200));
    std::memset(picture_.data() + y * 320, 0xFF, 320);
    demo::DrawGradientSpan(x0, x1, y, c0, c1, int16_t(pc::Random(4)), 1);
    for (int x = x0; x <= x1; ++x) {
      uint8_t v = picture_[size_t(y) * 320 + x];
      ASSERT_GE(v, c0);
      ASSERT_LE(v, c0 + (c1 - c0) / 2);
    }
  }
  // Without noise and shift the span is the plain gradient.
  demo::DrawGradientSpan(0, 10, 0, 0, 10, 0, 0);
  for (int x = 0; x <= 10; ++x) EXPECT_EQ(picture_[size_t(x)], x);
}

TEST_F(LandscapeTest, OffPicturePixelsStillDrawTheirNoise) {
  EXPECT_EQ(DrawsOf([] { demo::DrawGradientSpan(-5, 5, 10, 0, 15, 2, 0); }), 11);
  for (int x = 0; x < 320; ++x) EXPECT_EQ(picture_[10 * 320 + x] != 0xFF, x <= 5) << x;
  // A row off the picture draws nothing but its numbers.
  EXPECT_EQ(DrawsOf([] { demo::DrawGradientSpan(0, 9, 200, 0, 15, 2, 0); }), 10);
  EXPECT_TRUE(OutsideUntouched());
  // A pair wholly left or right of the picture is rejected before any draw.
  EXPECT_EQ(DrawsOf([] { demo::DrawSpanPair(-10, -5, 3, 2, 50, 0, 15, 2, 0); }), 0);
  EXPECT_EQ(DrawsOf([] { demo::DrawSpanPair(1, 5, 3, 319, 50, 0, 15, 2, 0); }), 0);
  EXPECT_EQ(DrawsOf([] { demo::DrawSpanPair(-3, 3, 0, 100, 50, 0, 15, 2, 0); }), 7);  // one row
  EXPECT_EQ(DrawsOf([] { demo::DrawSpanPair(-3, 3, 2, 100, 50, 0, 15, 2, 0); }), 14);
}

TEST_F(LandscapeTest, EllipseRowsAndWidth) {
  demo::DrawShadedEllipse(160, 100, 10, 16, 47, 2, 1);
  std::vector<int> rows = DrawnRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), 91);
  EXPECT_EQ(rows.back(), 109);
  EXPECT_EQ(rows.size(), 19u);
  // Horizontal semi-axis 12: nothing beyond cx +- 12.
  for (int y = 91; y <= 109; ++y)
    for (int x = 0; x < 320; ++x)
      if (picture_[size_t(y) * 320 + x] != 0xFF) {
        ASSERT_GE(x, 148);
        ASSERT_LE(x, 172);
      }
  // Every drawn colour lies in the range.
  for (int i = 0; i < 64000; ++i)
    if (picture_[size_t(i)] != 0xFF) {
      ASSERT_GE(picture_[size_t(i)], 16);
      ASSERT_LE(picture_[size_t(i)], 47);
    }
}

// Small ellipses drawn exactly, without noise or shift, so that each span is
// the plain gradient: colour cLo + trunc(k x step / 4096) at its k-th pixel,
// step = trunc((cHi - cLo) x 4096 / width), the last one at most cHi.
TEST_F(LandscapeTest, SmallEllipsesPixelByPixel) {
  struct Span {
    int y, x0;
    std::vector<int> colours;
  };
  struct Case {
    int16_t r;
    std::vector<Span> spans;
  };
  const Case kCases[] = {
      // r = 5 at (20, 10), colours 16..47: a = 6, a2 = 36, b2 = 25; d = trunc(9 + 25 -
      // 180) = -146, py = 360. Region 1 (d after each X step): -71, 54 > 0 so Y = 4
      // with X = 2, range 31 -+ 6 = 25..37; -59, 166 > 0 so Y = 3 with X = 4, range
      // 22..40 (spread 3); px = 250 > py = 216 ends it. Region 2: d = 225 +
      // trunc((16.5 - 466) / 2) = 1; Y = 2 with X = 5 (d >= 0, no X step), range
      // 21..41; d = -107 < 0: X = 6, Y = 1, 20..42; Y = 0 with X = 6, 19..43.
      {5,
       {{6, 18, {25, 28, 31, 34, 37}},
        {7, 16, {22, 24, 26, 28, 31, 33, 35, 37, 40}},
        {8, 15, {21, 23, 25, 27, 29, 31, 33, 35, 37, 39, 41}},
        {9, 14, {20, 21, 23, 25, 27, 29, 30, 32, 34, 36, 38, 40, 41}},
        {10, 14, {19, 21, 23, 25, 27, 29, 31, 33, 35, 37, 39, 41, 43}},
        {11, 14, {20, 21, 23, 25, 27, 29, 30, 32, 34, 36, 38, 40, 41}},
        {12, 15, {21, 23, 25, 27, 29, 31, 33, 35, 37, 39, 41}},
        {13, 16, {22, 24, 26, 28, 31, 33, 35, 37, 40}},
        {14, 18, {25, 28, 31, 34, 37}}}},
      // r = 1: a = 1, d = trunc(0.25 + 1 - 1) = 0, which takes the X step (a tie
      // in region 1 is no Y step); then region 2 draws the centre row only, X = 1,
      // range 30..32.
      {1, {{10, 19, {30, 31, 32}}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.r);
    picture_.assign(65536, 0xFF);
    demo::DrawShadedEllipse(20, 10, c.r, 16, 47, 0, 0);
    std::vector<uint8_t> want(65536, 0xFF);
    for (const Span& span : c.spans)
      for (size_t k = 0; k < span.colours.size(); ++k)
        want[size_t(span.y) * 320 + size_t(span.x0) + k] = uint8_t(span.colours[k]);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        ASSERT_EQ(picture_[size_t(y) * 320 + x], want[size_t(y) * 320 + x]) << x << "," << y;
  }
}

TEST_F(LandscapeTest, EllipsesAtTheEdgesDrawOnlyWhatIsVisible) {
  demo::DrawShadedEllipse(5, 3, 39, 0, 31, 3, 1);
  demo::DrawShadedEllipse(318, 197, 39, 0, 31, 3, 1);
  EXPECT_TRUE(OutsideUntouched());
  EXPECT_NE(picture_[0], 0xFF);
  EXPECT_NE(picture_[199 * 320 + 319], 0xFF);
  picture_.assign(65536, 0xFF);
  EXPECT_EQ(DrawsOf([] { demo::DrawShadedEllipse(-100, 100, 20, 0, 31, 3, 1); }), 0);
  EXPECT_EQ(DrawnRows().size(), 0u);
}
