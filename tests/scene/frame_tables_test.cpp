#include "scene/frame_tables.h"

#include <cmath>
#include <cstring>

#include "scene_fixture.h"
#include "support/real6.h"
#include "tests/common/sha256.h"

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
    support::Ext80 dy = support::Ext80(a - 80) / 10;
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

// One cell per table away from its centre, where every term of its formula
// changes the entry, worked out by hand from the formulas (entry = 32,000 +
// 320 (R mod 100) + (C mod 320), remainders with the dividend's sign).
TEST(FrameTables, CellsWhereEveryTermCounts) {
  struct Cell {
    uint16_t table;
    int a, b;
    uint16_t entry;
  };
  const Cell kCells[] = {
      // R = round(43 x 1.25 = 53.75) = 54; C = round((43/60 + 0.65) x -87 x 1.5)
      // = round(-178.35) = -178: 32000 + 17280 - 178.
      {0, 43, 12, 49102},
      // C = (3/60 + 0.65) x -90 x 1.5: in 80 bits the sum is just below 0.7
      // and the product rounds to exactly -94.5, a tie that goes to -94 (in
      // 64-bit doubles it is -94.50000000000001, giving -95). R = round(3.75) = 4.
      {0, 3, 9, 32000 + 1280 - 94},
      // R = round(47 x (|cos(26/80 pi)| + 0.2) = 47 x 0.72250) = round(33.957) = 34;
      // C0 = round((47/60 + 0.65) x -73 x 1.5 = -156.95) = -157,
      // C = round(sin(-157/320 pi) x 159.5 + 159.5 = -0.999566 x 159.5 + 159.5
      // = 0.069) = 0 (amplitude 159 would give 0.569, so 1): 32000 + 10880.
      {1, 47, 26, 42880},
      // R = round(cos(145/80 pi) x 39 + 39.1 = 0.831470 x 39 + 39.1 = 71.527) = 72;
      // C = round(sin(145/80 pi) x 39 + 39.1 = -0.555570 x 39 + 39.1 = 17.433) = 17.
      {2, 39, 145, 32000 + 23040 + 17},
      // R = round(cos(166/40 pi) x 51 + 51.1 = 0.891007 x 51 + 51.1 = 96.541) = 97;
      // C = round(sin(166/40 pi) x (0.51 x 66.5) + 51.1 = 0.453990 x 33.915 + 51.1
      // = 66.497) = 66 (with B - 99: 0.453990 x 34.17 + 51.1 = 66.613, so 67).
      {3, 51, 166, 32000 + 31040 + 66},
      // theta = arctan(41 / -57) = -0.623561, + 2 pi = 5.659624, + pi = 8.801217;
      // R = round(8.801217 / pi x 300 = 840.454) = 840; C = round(5.7^2 + 4.1^2 =
      // 49.3) = 49: 32000 + 12800 + 49.
      {4, 39, 103, 44849},
      // theta = arctan(29 / 12) = 1.178456; R = round(112.534) = 113;
      // C = round(512 / (1.2^2 + 2.9^2 = 9.85) = 51.980) = 52: 32000 + 4160 + 52.
      {5, 51, 152, 36212},
      // theta = arctan(23 / -93) + 2 pi + pi = 9.182331; D = (-23 x 15)^2 +
      // (-93 x 15)^2 = 2,065,050; R = round(-sin theta x D / 8000 = -61.972) + 10050
      // = 9988; C = round(cos theta x D / 8000 = -250.582) + 25740 = 25489:
      // 32000 + 320 x 88 + (25489 mod 320 = 209).
      {6, 27, 47, 60369},
      // D = 1,512,900 = 1230^2 and cos theta = -1200/1230 exactly, so C's
      // argument is exactly -184.5 at the true angle; theta held as a 6-byte
      // real (9.2034635184245 against 9.2034635184216) lands beyond it, and C
      // = -185. R = round(-41.5125) + 10050 = 10008: 32000 + 2560 + (25555 mod 320).
      {6, 32, 60, 32000 + 2560 + 275},
  };
  for (const Cell& c : kCells)
    EXPECT_EQ(FrameTableEntry(c.table, c.a, c.b), c.entry)
        << "table " << c.table << " A " << c.a << " B " << c.b;
}

class FrameTableGeneration : public SceneTest {};

// SHA-256 of each table's 32,000 bytes as GenerateFrameTable leaves them.
// They were checked against a generator written apart from this one; the
// cells above say why each formula gives what it gives.
TEST_F(FrameTableGeneration, DigestsOfTheSevenTables) {
  const char* const kDigests[7] = {
      "99650e54b50cf82e3d5d963280750aaac8cf867abc84dbc4576209f0401a012d",
      "90fdfe9a629cea94c733116be23445a2c4defa2e2f708a8ddab196693ff92f8b",
      "01cede68b3fd4cbeb1259221fe09a489d89ce1fac43cc2d90d57574a29967950",
      "964b0319a885044a59ec91eeeb30a1a83879bb47d6ead8e7ac2f2a7f4acd9efb",
      "6eddbdde0eeb1411541887bc640388cfe214a4c21735d0da5e1a5bb61a881504",
      "b2c8cace79fa0aea00b79a10e6c6b14ae98a6bfc573dab8450127473a63c5bf1",
      "ee52ec118ab7c9ad274a01c2d8ef91e9c0d2b816437f0e866fc40c72117c5db9",
  };
  for (uint16_t t = 0; t < 7; ++t) {
    demo::currentTable = t;
    demo::GenerateFrameTable();
    EXPECT_EQ(test_support::Sha256Hex(Scene(), 32000), kDigests[t]) << "table " << t;
  }
}

TEST_F(FrameTableGeneration, WritesOnlyTheTableLittleEndian) {
  std::memset(Scene(), 0xAA, 65536);
  demo::currentTable = 3;
  demo::GenerateFrameTable();
  for (int a = 0; a < 80; a += 7)
    for (int b = 0; b < 200; b += 3) ASSERT_EQ(TableEntry(a, b), FrameTableEntry(3, a, b));
  EXPECT_EQ(TableEntry(79, 199), FrameTableEntry(3, 79, 199));
  for (uint32_t i = 32000; i < 65536; ++i) ASSERT_EQ(Scene()[i], 0xAA) << i;
}
