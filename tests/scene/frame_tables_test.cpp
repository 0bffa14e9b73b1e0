#include "scene/frame_tables.h"

#include <cmath>
#include <cstring>

#include "scene_fixture.h"
#include "support/real6.h"

using demo::FrameTableEntry;

TEST(FrameTables, EveryEntryLiesInTheSourcePicture) {
  // Rows 100..198 of the picture, so a shift of 319 plus one stays inside.
  for (uint16_t t = 0; t <= demo::lastTableIndex; ++t) {
    uint16_t lo = 0xFFFF, hi = 0;
    for (int a = 0; a < 80; ++a)
      for (int b = 0; b < 200; ++b) {
        uint16_t e = FrameTableEntry(t, a, b);
        lo = std::min(lo, e);
        hi = std::max(hi, e);
      }
    EXPECT_GE(lo, 32000) << "table " << t;
    EXPECT_LE(hi, 63679) << "table " << t;
  }
}

TEST(FrameTables, CornersAndRowCorrections) {
  // Table 4 on its centre column: d becomes 1.0e-5, the angle stays just
  // under a quarter turn, R = 150 (picture row 150), C the squared distance.
  for (int a = 0; a < 80; ++a) {
    long double dy = (a - 80) / 10.0L;
    uint16_t want = uint16_t(48000 + support::RoundEven(dy * dy));
    ASSERT_EQ(FrameTableEntry(4, a, 160), want) << a;
  }
  // Table 0 left of column 99: C <= 0 falls to the row above; in row 0 that
  // is below the picture and step 3 moves it back down.
  EXPECT_EQ(FrameTableEntry(0, 0, 0), 32000 - 97 + 320);       // C = round(-96.525)
  EXPECT_EQ(FrameTableEntry(0, 8, 0), 32000 + 3200 - 116);     // R = 10, C = -116
  EXPECT_EQ(FrameTableEntry(0, 0, 98), 32000 - 1 + 320);       // C = round(-0.975)
  // R = round(79 x 1.25) = 99: picture row 199 moves up one row.
  EXPECT_EQ(FrameTableEntry(0, 79, 99), 63680 - 320);
  EXPECT_EQ(FrameTableEntry(0, 79, 100), 63680 + 3 - 320);     // C = round(2.95)
  // Ties go to the even neighbour: 2 x 1.25 = 2.5 gives row 2, 10 x 1.25 row 12.
  EXPECT_EQ(FrameTableEntry(0, 2, 99), 32000 + 640);
  EXPECT_EQ(FrameTableEntry(0, 10, 99), 32000 + 12 * 320);
  // Table 1 at the centre: C = round(159.5) = 160; row 0 is corrected down.
  EXPECT_EQ(FrameTableEntry(1, 0, 99), 32000 + 160 + 320);
  // Table 2 at A = 0: round(0.1) twice.
  EXPECT_EQ(FrameTableEntry(2, 0, 17), 32320);
  // Table 5 on its centre column: R = 150, C = 512 / 64.
  EXPECT_EQ(FrameTableEntry(5, 0, 140), 48000 + 8);
  // Table 6 at its centre: D = 0, angle 0: R = 10,050, C = 25,740.
  EXPECT_EQ(FrameTableEntry(6, 50, 140), 32000 + 50 * 320 + 140);
}

TEST(FrameTables, PolarAngleQuadrants) {
  // One column right of table 4's centre, one row up: a quarter of pi, row 75.
  EXPECT_EQ(FrameTableEntry(4, 79, 161), 32000 + 75 * 320);
  // One column left: -pi/4 + 2 pi + pi = 11 pi / 4, R = 825, row 25.
  EXPECT_EQ(FrameTableEntry(4, 79, 159), 32000 + 25 * 320);
}

class FrameTableGeneration : public SceneTest {};

TEST_F(FrameTableGeneration, WritesOnlyTheTableLittleEndian) {
  std::memset(Scene(), 0xAA, 65536);
  demo::currentTable = 3;
  demo::GenerateFrameTable();
  for (int a = 0; a < 80; a += 7)
    for (int b = 0; b < 200; b += 3) ASSERT_EQ(TableEntry(a, b), FrameTableEntry(3, a, b));
  EXPECT_EQ(TableEntry(79, 199), FrameTableEntry(3, 79, 199));
  for (uint32_t i = 32000; i < 65536; ++i) ASSERT_EQ(Scene()[i], 0xAA) << i;
}
