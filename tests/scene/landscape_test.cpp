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
