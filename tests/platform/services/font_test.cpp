/*
 * Checks the 8x8 font and what text and image drawing leave in display memory. A glyph is eight
 * row bytes with the highest bit leftmost, so the number of its set bits is the number of pixels a
 * drawn character changes. The drawing tests fill the memory with a known value, set colour and
 * alignment, draw, and read pixel x, y back at y * 320 + x.
 */
#include "platform/services/font8x8.h"

#include <cstring>
#include <set>

#include "tests/platform/machine_fixture.h"
#include "platform/services/bgi.h"
#include "platform/devices/memory.h"

using namespace pc;

namespace {

int LitCells(const Glyph8x8& g) {
  int n = 0;
  for (uint8_t row : g) n += __builtin_popcount(row);
  return n;
}

}  // namespace

TEST(Font8x8, EveryRequiredGlyphIsDrawnAndTheyDiffer) {
  std::set<Glyph8x8> seen;
  std::vector<int> required;
  // 33 to 126 are the printable ASCII characters after the space; the second list holds code page
  // 437's shades and blocks.
  for (int c = 33; c <= 126; ++c) required.push_back(c);
  for (int c : {176, 177, 178, 219, 220, 221, 222, 223}) required.push_back(c);
  for (int c : required) {
    const Glyph8x8& g = Font8x8Glyph(uint8_t(c));
    EXPECT_GT(LitCells(g), 2) << c;
    // insert reports false when an equal glyph is already in the set, which catches two codes
    // drawn alike.
    EXPECT_TRUE(seen.insert(g).second) << "glyph " << c << " repeats another";
  }
  EXPECT_EQ(LitCells(Font8x8Glyph(' ')), 0);
  // The shades grow darker, the blocks fill what they say.
  EXPECT_LT(LitCells(Font8x8Glyph(176)), LitCells(Font8x8Glyph(177)));
  EXPECT_LT(LitCells(Font8x8Glyph(177)), LitCells(Font8x8Glyph(178)));
  EXPECT_EQ(LitCells(Font8x8Glyph(219)), 64);
  // Half of the 64 cells: four full rows or four full columns.
  for (int c : {220, 221, 222, 223}) EXPECT_EQ(LitCells(Font8x8Glyph(uint8_t(c))), 32) << c;
  EXPECT_EQ(Font8x8Glyph(223)[0], 0xFF);
  EXPECT_EQ(Font8x8Glyph(221)[5], 0xF0);
}

class TextTest : public MachineTest {};

TEST_F(TextTest, OnlyForegroundPixelsAreDrawnLeftOrCentred) {
  uint8_t* d = DisplayMemory();
  std::memset(d, 77, kDisplayBytes);
  SetDrawColour(5);
  SetTextAlign(kLeftText, kTopText);
  TextAt(10, 20, "A%");
  for (int i = 0; i < 2; ++i) {
    const Glyph8x8& g = Font8x8Glyph(uint8_t("A%"[i]));
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        EXPECT_EQ(d[(20 + r) * 320 + 10 + 8 * i + c], (g[size_t(r)] & (0x80 >> c)) ? 5 : 77);
  }
  // Counting over the whole memory catches stray pixels outside the two cells compared above.
  size_t changed = 0;
  for (size_t i = 0; i < kDisplayBytes; ++i) changed += d[i] != 77;
  EXPECT_EQ(changed, size_t(LitCells(Font8x8Glyph('A')) + LitCells(Font8x8Glyph('%'))));

  // Centred: x is the middle of the text, so "(TM)" at 159 starts at 143.
  std::memset(d, 0, kDisplayBytes);
  SetTextAlign(kCenterText, kTopText);
  // 0xDB is 219, the full block, so the row is lit without gaps: 4 * 8 = 32 pixels, from 159 - 16
  // = 143 through 174.
  TextAt(159, 80, "\xDB\xDB\xDB\xDB");
  for (int x = 0; x < 320; ++x) EXPECT_EQ(d[80 * 320 + x], (x >= 143 && x < 175) ? 5 : 0) << x;
  std::memset(d, 0, kDisplayBytes);
  TextAt(159, 80, "\xDB\xDB\xDB");  // odd length: 159 - 12
  EXPECT_EQ(d[80 * 320 + 146], 0);
  EXPECT_EQ(d[80 * 320 + 147], 5);
  EXPECT_EQ(d[80 * 320 + 170], 5);
  EXPECT_EQ(d[80 * 320 + 171], 0);
}

TEST_F(TextTest, TextAndImagesAreClippedToTheScreen) {
  uint8_t* d = DisplayMemory();
  std::memset(d, 0, kDisplayBytes);
  SetDrawColour(9);
  SetTextAlign(kLeftText, kTopText);
  // Of 16 x 8 pixels, columns 0 to 11 and rows 196 to 199 remain here; the next call keeps columns
  // 316 to 319 and rows 0 to 3.
  TextAt(-4, 196, "\xDB\xDB");
  TextAt(316, -4, "\xDB\xDB");
  size_t lit = 0;
  for (size_t i = 0; i < kDisplayBytes; ++i) lit += d[i] != 0;
  EXPECT_EQ(lit, 12u * 4u + 4u * 4u);
  // Bytes from 320 * 200 = 64000 on lie below the last row, where unclipped text would spill.
  for (size_t i = 64000; i < kDisplayBytes; ++i) ASSERT_EQ(d[i], 0);
  EXPECT_EQ(d[199 * 320 + 11], 9);
  EXPECT_EQ(d[199 * 320 + 12], 0);
  EXPECT_EQ(d[3 * 320 + 319], 9);
  EXPECT_EQ(d[4 * 320 + 319], 0);

  // PutImageCopy copies colour 0 too.
  std::memset(d, 3, kDisplayBytes);
  // Two little-endian words give width - 1 and height - 1, so this is a 2 x 2 image with its
  // pixels row by row.
  const uint8_t image[] = {1, 0, 1, 0, 0, 7, 8, 0};
  PutImageCopy(318, 198, image);
  EXPECT_EQ(d[198 * 320 + 318], 0);
  EXPECT_EQ(d[198 * 320 + 319], 7);
  EXPECT_EQ(d[199 * 320 + 318], 8);
  EXPECT_EQ(d[199 * 320 + 319], 0);
  PutImageCopy(319, 199, image);  // three of its pixels fall off the screen
  // Unclipped, the pixel to the right of 319, 199 would land at 199 * 320 + 320 = 64000.
  EXPECT_EQ(d[64000], 3);
  ClearDisplay();
  for (size_t i = 0; i < 64000; ++i) ASSERT_EQ(d[i], 0);
}
