// The built AMBER.pal and AMBER.IMG: valid, reproducible, and every picture
// fits the place the show draws it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include "tests/common/png_read.h"

#include "tests/tools/pictures_support.h"

namespace pictures_test {
namespace {

// Marks a lens cell as dark. Split like a displacement it would mean 100 rows down, so tests must
// sort it out before they look at rows and columns.
constexpr int kDark = 32000;

class BuiltPictures : public ::testing::Test {
 protected:
  // Reads and splits the sheet before each test. The assertions end the setup early, and
  // GoogleTest then skips the test body, so the accessors below can index without checks.
  void SetUp() override {
    sheet_ = ReadBytes(Built("AMBER.IMG"));
    ASSERT_FALSE(sheet_.empty()) << "AMBER.IMG was not built";
    size_t used = 0;
    // used receives the number of bytes the 57 entries take up. Comparing it with the file size
    // catches bytes left over at the end.
    entries_ = Entries(sheet_, &used);
    ASSERT_EQ(entries_.size(), 57u);
    ASSERT_EQ(used, sheet_.size()) << "bytes after the 57th entry";
  }
  // The accessors map picture numbers to places in the sheet: kinds 0..35 come first, then wing
  // frames 0..2 from index 36 and tiles 0..4 from 39. None of them checks its argument.
  const Entry& Kind(int k) const { return entries_[static_cast<size_t>(k)]; }
  const Entry& Wing(int f) const { return entries_[static_cast<size_t>(36 + f)]; }
  const Entry& Tile(int t) const { return entries_[static_cast<size_t>(39 + t)]; }
  const Entry& Logo() const { return entries_[44]; }
  // Drifter blocks count from 1 to 12 and take up indexes 45..56. Passing 0 would return the logo.
  const Entry& Drifter(int d) const { return entries_[static_cast<size_t>(44 + d)]; }

  std::vector<uint8_t> sheet_;
  std::vector<Entry> entries_;
};

TEST(PictureFiles, BuiltFilesPassCheck) {
  const ToolRun r = Tool({"check", Built("AMBER.pal"), Built("AMBER.IMG")});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("AMBER.pal: valid"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("AMBER.IMG: valid: 57 entries"), std::string::npos) << r.out;
  // A warning leaves the exit code at 0, so it needs a test of its own.
  EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
}

TEST(PictureFiles, GeneratorRebuildsTheSameBytes) {
  const std::string dir = Scratch("rebuild");
  const ToolRun r = RunProgram(ODEMO_IMGDATA, {std::string(ODEMO_SOURCE_DIR) + "/data", dir});
  ASSERT_EQ(r.code, 0) << r.out;
  // The generator is run again into an empty folder and compared byte by byte, so anything that
  // varies between runs, such as an unseeded random value, would fail here.
  EXPECT_EQ(ReadBytes(dir + "/AMBER.pal"), ReadBytes(Built("AMBER.pal")));
  EXPECT_EQ(ReadBytes(dir + "/AMBER.IMG"), ReadBytes(Built("AMBER.IMG")));
  std::filesystem::remove_all(dir);
}

TEST(PictureFiles, GeneratorNamesTheFaultyLineAndWritesNothing) {
  // The sources are copied first, so the fault is added to the copy and the real data stays
  // untouched.
  const std::string data = Scratch("badsource"), out = Scratch("badsource-out");
  std::filesystem::copy(std::string(ODEMO_SOURCE_DIR) + "/data", data,
                        std::filesystem::copy_options::recursive);
  {
    // The inner block closes the stream, which puts the text on disk before the generator starts.
    // The first grid row sets the width to 2 and the second has 3 characters.
    std::ofstream f(data + "/pictures/kinds.txt", std::ios::app);
    f << "image broken\ngrid\n..\n...\nend\n";
  }
  const ToolRun r = RunProgram(ODEMO_IMGDATA, {data, out});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("kinds.txt:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("row of 3 characters, expected 2"), std::string::npos) << r.out;
  // The faulty image comes after the good ones in its file, so this also shows that no partial
  // sheet is written.
  EXPECT_FALSE(std::filesystem::exists(out + "/AMBER.IMG"));
  std::filesystem::remove_all(data);
  std::filesystem::remove_all(out);
}

// The title palette: the show's ramps where the first picture is folded
// onto them, and text colours brighter than their shadows.
TEST(PictureFiles, PaletteFoldsOntoTheShowsRamps) {
  const auto pal = ReadPalette(Built("AMBER.pal"));
  ASSERT_EQ(pal.size(), 256u);
  // An assertion, because the colour sums and brightness comparisons below mean little for
  // components outside 0..63.
  for (const auto& c : pal)
    for (int v : {c.r, c.g, c.b}) ASSERT_TRUE(v >= 0 && v <= 63);
  auto same = [](Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
  // Block 0 stays as it is: it must be the show's own first 32 colours.
  for (int k = 0; k < 16; ++k) {
    EXPECT_TRUE(same(pal[static_cast<size_t>(k)], ShowRamp(0, k))) << k;
    EXPECT_TRUE(same(pal[static_cast<size_t>(16 + k)], ShowRamp(1, k))) << 16 + k;
  }
  // Blocks 1..6: colour k < 16 becomes colour k of ramp g, so they match.
  for (int g = 1; g <= 6; ++g)
    for (int k = 0; k < 16; ++k)
      EXPECT_TRUE(same(pal[static_cast<size_t>(32 * g + k)], ShowRamp(g, k))) << 32 * g + k;
  // Block 7 folds k onto k / 2 of the white ramp: near enough and rising.
  for (int k = 0; k < 32; ++k) {
    // Two neighbouring colours share one shade of the ramp: 30 and 31 both map to 15. As
    // brightness must also rise at each step they cannot both match it exactly, hence the
    // tolerance of 12 over the three components.
    const Rgb c = pal[static_cast<size_t>(224 + k)], s = ShowRamp(7, k / 2);
    EXPECT_LE(std::abs(c.r - s.r) + std::abs(c.g - s.g) + std::abs(c.b - s.b), 12) << 224 + k;
    if (k > 0) {
      // 223 + k is the colour before this one. For k = 0 that would be 223, the last colour of
      // block 6, which belongs to another ramp.
      EXPECT_GT(c.Light(), pal[static_cast<size_t>(223 + k)].Light()) << 224 + k;
    }
  }
  // Every block is a smooth ramp in its upper half too.
  for (int g = 1; g <= 7; ++g)
    for (int k = 17; k < 32; ++k) {
      // Starting at k = 17 keeps both colours in the upper half. The step from 15 to 16 is left
      // out, since the lower half is a complete ramp that may end bright.
      const Rgb a = pal[static_cast<size_t>(32 * g + k - 1)], b = pal[static_cast<size_t>(32 * g + k)];
      EXPECT_LE(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 15) << 32 * g + k;
    }
  // Each shadow colour lies 8 below its text colour, and the gap of 40 keeps the text readable
  // against it.
  for (auto [text, shadow] : {std::pair{63, 55}, {79, 71}, {47, 39}, {31, 23}})
    EXPECT_GT(pal[static_cast<size_t>(text)].Light(), pal[static_cast<size_t>(shadow)].Light() + 40)
        << text;
}

TEST_F(BuiltPictures, KindImagesFitTheSpritesAndTheSpray) {
  std::set<std::vector<uint8_t>> distinct;
  for (int k = 0; k < 36; ++k) {
    const Entry& e = Kind(k);
    SCOPED_TRACE("kind " + std::to_string(k));
    ASSERT_GE(e.block.size(), 4u);
    // DrawImage2x and DrawImage4x stop the program on anything larger.
    ASSERT_LE(e.Width(), 20);
    ASSERT_LE(e.Height(), 20);
    // Four bytes of size fields and one byte per pixel, with no padding. The pixel loops here rely
    // on it, as they run to the end of the block.
    ASSERT_EQ(e.block.size(), 4u + static_cast<size_t>(e.Width() * e.Height()));
    size_t clear = 0;
    for (size_t i = 4; i < e.block.size(); ++i) {
      // Adding 240 in a byte takes 16 away: 16 becomes 0 and 127 becomes 111, both below 128, but
      // 7 would become 247. Transparent zeros are counted and not tested for range.
      const int p = e.block[i];
      if (p == 0) ++clear;
      // Offset 240 must not wrap a colour into the reflection half.
      else EXPECT_TRUE(p >= 16 && p <= 127) << "pixel value " << p;
    }
    EXPECT_GT(clear, 0u) << "no transparent pixel";
    // Fewer than 80 percent of the bytes may be transparent, worked out in whole numbers to avoid
    // a division.
    EXPECT_LT(clear * 10, e.block.size() * 8) << "mostly empty";
    // Whole blocks are compared, size fields included. Kinds 27 to 35 are left out, so they may
    // repeat an earlier picture.
    if (k < 27) distinct.insert(e.block);
  }
  EXPECT_EQ(distinct.size(), 27u) << "the 27 kinds the show uses are not all different";
}

TEST_F(BuiltPictures, WingFramesFlapLeftOfTheKind) {
  std::set<std::vector<uint8_t>> frames;
  for (int f = 0; f < 3; ++f) {
    const Entry& e = Wing(f);
    SCOPED_TRACE("wing " + std::to_string(f));
    ASSERT_EQ(e.block.size(), 4u + static_cast<size_t>(e.Width() * e.Height()));
    // The kind image starts 30 pixels right of the frame.
    EXPECT_LE(e.Width(), 30);
    EXPECT_GE(e.Width(), 24);
    EXPECT_LE(e.Height(), 20);
    // The right-hand column is the edge next to the kind image; one filled pixel anywhere in it is
    // enough.
    bool touchesRoot = false;
    for (int y = 0; y < e.Height(); ++y) touchesRoot = touchesRoot || e.Pixel(e.Width() - 1, y) != 0;
    EXPECT_TRUE(touchesRoot) << "the wing does not reach the creature";
    for (size_t i = 4; i < e.block.size(); ++i)
      EXPECT_TRUE(e.block[i] == 0 || (e.block[i] >= 16 && e.block[i] <= 127));
    frames.insert(e.block);
  }
  EXPECT_EQ(frames.size(), 3u);
}

// The root, where the wing meets the creature, stays on the same rows while
// the tips rise above it in frame 0 and drop below it in frame 2.
TEST_F(BuiltPictures, WingTipsFlapAboutAFixedRoot) {
  // Finds the first and last row with a filled pixel between two columns, both included. If there
  // is none, top stays at the height and bottom at -1, values that no real row can have.
  auto rows = [](const Entry& e, int fromX, int toX, int& top, int& bottom) {
    top = e.Height();
    bottom = -1;
    for (int y = 0; y < e.Height(); ++y)
      for (int x = fromX; x <= toX; ++x)
        if (e.Pixel(x, y) != 0) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
  };
  int rootTop[3], rootBottom[3], top[3], bottom[3];
  for (int f = 0; f < 3; ++f) {
    const Entry& e = Wing(f);
    // The root is the last column alone, while the second call covers the whole frame and so finds
    // the tips.
    rows(e, e.Width() - 1, e.Width() - 1, rootTop[f], rootBottom[f]);
    rows(e, 0, e.Width() - 1, top[f], bottom[f]);
  }
  for (int f = 1; f < 3; ++f) {
    EXPECT_EQ(rootTop[f], rootTop[0]) << "frame " << f;
    EXPECT_EQ(rootBottom[f], rootBottom[0]) << "frame " << f;
  }
  // Rows count downwards, so a smaller number is higher: with the root's top at row 10, the raised
  // wing must reach row 4 or above.
  EXPECT_LE(top[0], rootTop[0] - 6) << "the raised wing hardly rises";
  EXPECT_GE(bottom[2], rootBottom[0] + 5) << "the lowered wing hardly drops";
  // The middle frame has to lie between the other two, or the wing would not move evenly through
  // the flap.
  EXPECT_LT(top[0], top[1]);
  EXPECT_GT(bottom[2], bottom[1]);
}

TEST_F(BuiltPictures, TilesWallpaperInOneRamp) {
  for (int t = 0; t < 5; ++t) {
    const Entry& e = Tile(t);
    SCOPED_TRACE("tile " + std::to_string(t));
    ASSERT_EQ(e.Width(), 20);
    ASSERT_EQ(e.Height(), 20);
    ASSERT_EQ(e.block.size(), 404u);
    size_t clear = 0;
    for (size_t i = 4; i < e.block.size(); ++i) {
      // The highest offset takes 15 to 95, the last colour of ramp 5; a pixel of 16 would spill
      // into the next ramp.
      EXPECT_LE(e.block[i], 15);  // offsets 0..80 recolour it into ramps 0..5
      clear += e.block[i] == 0;
    }
    EXPECT_GT(clear, 0u);
    EXPECT_LT(clear, 200u);
    // Seamless: where the picture runs on across a wrapped edge it steps no
    // more than it does anywhere inside.
    int inside = 0, seam = 0;
    // Compares each pixel with its right and lower neighbours, with column or row 19 wrapping
    // round to 0, as when tiles lie side by side.
    for (int a = 0; a < 20; ++a)
      for (int b = 0; b < 20; ++b)
        for (auto [x1, y1] : {std::pair{(a + 1) % 20, b}, {a, (b + 1) % 20}}) {
          const int p = e.Pixel(a, b), q = e.Pixel(x1, y1);
          // Colour 0 is transparent and not a dark shade, so a step to or from it says nothing
          // about the shading.
          if (p == 0 || q == 0) continue;
          // The reference picks which maximum to raise: seam for a pair that wraps round an edge,
          // inside for the others. The tile's own largest inner step thus sets the limit for its
          // edges.
          int& worst = (x1 == 0 && a == 19) || (y1 == 0 && b == 19) ? seam : inside;
          worst = std::max(worst, std::abs(p - q));
        }
    EXPECT_LE(seam, inside);
  }
}

TEST_F(BuiltPictures, TitleLogoIsACentredShadedMoth) {
  const Entry& e = Logo();
  ASSERT_EQ(e.block.size(), 4u + static_cast<size_t>(e.Width() * e.Height()));
  // Drawn at (123, 20): centred on x = 159 and clear of the line at y = 80.
  EXPECT_NEAR(123 + (e.Width() - 1) / 2.0, 159, 1.0);
  // From row 20, a height of 58 ends at row 77, above the line.
  EXPECT_LE(e.Height(), 58);
  EXPECT_GE(e.Width(), 60);
  std::set<int> shades[8];
  // Dividing by 32 gives the colour's palette block, 0..7, so each set collects the different
  // shades used in one block.
  for (size_t i = 4; i < e.block.size(); ++i)
    if (e.block[i]) shades[e.block[i] / 32].insert(e.block[i]);
  int shadedBlocks = 0;
  for (const auto& s : shades) shadedBlocks += s.size() >= 10;
  EXPECT_GE(shadedBlocks, 2) << "the logo should be shaded in the 32-colour blocks";
  // Symmetric wings, as an emblem.
  size_t mirrored = 0, filled = 0;
  // Only the left half is walked and held against its mirror image, so the middle column of an odd
  // width is not counted.
  for (int y = 0; y < e.Height(); ++y)
    for (int x = 0; x < e.Width() / 2; ++x) {
      filled += e.Pixel(x, y) != 0;
      mirrored += e.Pixel(x, y) != 0 && e.Pixel(e.Width() - 1 - x, y) != 0;
    }
  // Without a minimum of filled pixels, an empty logo would pass the next line, as 0 >= 0 holds.
  EXPECT_GT(filled, 900u);
  EXPECT_GE(mirrored * 100, filled * 95);
}

TEST_F(BuiltPictures, XorBlocksAreTwoFullPatterns) {
  for (int d = 1; d <= 2; ++d) {
    const Entry& e = Drifter(d);
    SCOPED_TRACE("drifter " + std::to_string(d));
    ASSERT_EQ(e.Width(), 40);
    ASSERT_EQ(e.Height(), 40);
    ASSERT_EQ(e.block.size(), 1604u);
    // XOR with a value below 128 leaves bit 7 of the screen byte as it was, and that bit tells the
    // two halves apart.
    for (size_t i = 4; i < e.block.size(); ++i) EXPECT_LT(e.block[i], 128);  // keeps view and reflection apart
  }
  EXPECT_NE(Drifter(1).block, Drifter(2).block);
}

TEST_F(BuiltPictures, OffsetTablesLookIntoTheView) {
  // These blocks have no size fields: they are bare words, 40 to a row, so each row takes 80
  // bytes.
  for (auto [d, rows] : {std::pair{4, 25}, {5, 40}}) {
    const Entry& e = Drifter(d);
    SCOPED_TRACE("drifter " + std::to_string(d));
    ASSERT_EQ(e.block.size(), static_cast<size_t>(rows) * 80);
    size_t used = 0;
    for (size_t i = 0; i < e.block.size(); i += 2) {
      const uint16_t w = Word(e.block, i);
      // Zero means that the cell is kept, not that it looks at the top left pixel, so it is exempt
      // from the row limits.
      if (w == 0) continue;
      ++used;
      EXPECT_LT(w, 64000);
      EXPECT_GE(w / 320, 20);
      EXPECT_LE(w / 320, 179);
    }
    // Half the byte length is the number of cells. In the 25-row table more than 500 of the 1,000
    // cells must hold an offset.
    EXPECT_GT(used * 2, e.block.size() / 2) << "mostly kept cells";
  }
}

TEST_F(BuiltPictures, LensesStayInThePictureAndDiffer) {
  std::set<std::vector<uint8_t>> lenses;
  bool someDark = false;
  for (int d = 6; d <= 12; ++d) {
    const Entry& e = Drifter(d);
    SCOPED_TRACE("drifter " + std::to_string(d));
    ASSERT_EQ(e.block.size(), 3200u);
    size_t moved = 0;
    for (size_t i = 0; i < 3200; i += 2) {
      // Displacements go both ways, so the word is read as signed: 0xFFFF is one pixel to the
      // left, not 65,535 to the right.
      const auto w = static_cast<int16_t>(Word(e.block, i));
      if (w == kDark) {
        someDark = true;
        continue;
      }
      // Rounding to the nearest row keeps the column part small and signed: 318 is one row down
      // and 2 columns left, not 318 columns right. Plain integer division would give the second
      // reading.
      const int rows = static_cast<int>(std::lround(w / 320.0)), cols = w - rows * 320;
      EXPECT_LE(std::abs(rows), 40);
      EXPECT_LE(std::abs(cols), 40);
      moved += w != 0;
    }
    // At least 201 of the 1,600 cells must shift, so a table of zeros cannot pass as a lens.
    EXPECT_GT(moved, 200u) << "hardly a lens";
    lenses.insert(e.block);
  }
  EXPECT_EQ(lenses.size(), 7u);
  EXPECT_TRUE(someDark) << "no lens has a dark rim";
}

// The fisheye (block 7), the ripple (9) and the pinch (12) have no rim:
// they meet the picture round them without a seam, and the ripple moves the
// picture far enough to be seen.
TEST_F(BuiltPictures, RimlessLensesAreSeamlessAndTheRippleShows) {
  for (int d : {7, 9, 12}) {
    const Entry& e = Drifter(d);
    SCOPED_TRACE("drifter " + std::to_string(d));
    ASSERT_EQ(e.block.size(), 3200u);
    double sum = 0;
    int inside = 0;
    for (int row = 0; row < 40; ++row)
      for (int col = 0; col < 40; ++col) {
        const auto w = static_cast<int16_t>(Word(e.block, static_cast<size_t>(2 * (row * 40 + col))));
        // Dark cells are the rim itself, and taking one for a displacement would spoil the
        // averages below.
        ASSERT_NE(w, kDark) << row << "," << col;
        const int rows = static_cast<int>(std::lround(w / 320.0)), cols = w - rows * 320;
        // The centre of a 40 x 40 block falls between cells 19 and 20, hence 19.5.
        const double shift = std::hypot(rows, cols), r = std::hypot(row - 19.5, col - 19.5);
        if (r > 18.5) {
          // A shift of one row and one column, about 1.41, is still accepted at the edge; two
          // pixels in any direction are not.
          EXPECT_LE(shift, 1.5) << "a seam at " << row << "," << col;
        }
        // Corner cells lie outside the circle and hardly move, so counting them would pull the
        // average down.
        if (r < 19.6) {
          sum += shift;
          ++inside;
        }
      }
    if (d == 9) {
      EXPECT_GE(sum / inside, 3.0) << "the ripple is faint";
    }
  }
}

TEST_F(BuiltPictures, ContactSheetIsAPng) {
  const std::string dir = Scratch("contact");
  // Draws the sheet once with the default palettes and once with a palette given. The second run
  // overwrites the first picture.
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--palette", Built("AMBER.pal")}}) {
    std::vector<std::string> args = {"sheet", Built("AMBER.IMG"), dir + "/sheet.png"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun r = Tool(args);
    ASSERT_EQ(r.code, 0) << r.out;
    const auto png = ReadBytes(dir + "/sheet.png");
    ASSERT_GT(png.size(), 24u);
    // The name follows the first byte of the PNG signature, so the comparison skips byte 0.
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    // Width and height follow the 8-byte signature and the length and name of the IHDR chunk, so
    // they start at bytes 16 and 20. PNG stores them high byte first: 320 is 00 00 01 40.
    const uint32_t width = png[16] << 24 | png[17] << 16 | png[18] << 8 | png[19];
    const uint32_t height = png[20] << 24 | png[21] << 16 | png[22] << 8 | png[23];
    EXPECT_GE(width, 320u);
    EXPECT_GE(height, 300u);
  }
  std::filesystem::remove_all(dir);
}

// The title logo in the sheet and the icon is in AMBER.pal's colours, as the
// title screen shows it, not in the show's first palette.
TEST_F(BuiltPictures, LogoIsDrawnThroughTheTitlePalette) {
  const std::string dir = Scratch("logo");
  const Entry& logo = entries_[44];
  const auto pal = ReadPalette(Built("AMBER.pal"));
  ASSERT_EQ(pal.size(), 256u);
  ASSERT_EQ(Tool({"icon", Built("AMBER.IMG"), dir + "/icon.png", "--size", "160"}).code, 0);
  int w = 0, h = 0, n = 0;
  // Asking for four channels gives each pixel an alpha byte whatever the file stores, which the
  // index arithmetic below depends on.
  stbi_uc* icon = stbi_load((dir + "/icon.png").c_str(), &w, &h, &n, 4);
  ASSERT_NE(icon, nullptr);
  ASSERT_EQ(w, 160);
  ASSERT_EQ(h, 160);
  // Repeats the icon's layout: the largest whole scale that fits, centred. A 73 x 58 logo gets
  // scale 2 and starts at (7, 22).
  const int scale = std::min(160 / logo.Width(), 160 / logo.Height());
  const int x0 = (160 - logo.Width() * scale) / 2, y0 = (160 - logo.Height() * scale) / 2;
  int differs = 0;
  for (int y = 0; y < logo.Height(); ++y)
    for (int x = 0; x < logo.Width(); ++x) {
      // Looks only at the top left pixel of each enlarged logo pixel.
      const stbi_uc* p = icon + 4 * ((y0 + y * scale) * 160 + x0 + x * scale);
      const uint8_t v = logo.Pixel(x, y);
      if (v == 0) {
        EXPECT_EQ(p[3], 0) << x << "," << y;
        continue;
      }
      ASSERT_EQ(p[3], 255) << x << "," << y;
      const Rgb c = pal[v];
      // Widens six bits to eight by repeating the top two bits at the bottom, so 63 becomes 255
      // and 32 becomes 130.
      EXPECT_EQ(p[0], (c.r << 2) | (c.r >> 4)) << x << "," << y;
      EXPECT_EQ(p[1], (c.g << 2) | (c.g >> 4)) << x << "," << y;
      EXPECT_EQ(p[2], (c.b << 2) | (c.b >> 4)) << x << "," << y;
      // Bits 4 to 6 choose the ramp and the low four bits the shade: 200 is ramp 4, shade 8. The
      // count proves that the colour tests above could tell the two palettes apart.
      const Rgb show = ShowRamp((v >> 4) & 7, v & 15);
      differs += show.r != c.r || show.g != c.g || show.b != c.b;
    }
  EXPECT_EQ(icon[3], 0) << "the corner is transparent";
  stbi_image_free(icon);
  EXPECT_GT(differs, 100) << "the two palettes hardly differ on the logo";

  // The sheet: the logo's most used colour of AMBER.pal covers its pixels at 2x.
  std::map<int, int> uses;
  for (int y = 0; y < logo.Height(); ++y)
    for (int x = 0; x < logo.Width(); ++x)
      if (logo.Pixel(x, y)) ++uses[logo.Pixel(x, y)];
  // Compares the counts, not the colours, so the result points at the colour used most often.
  auto most = std::max_element(uses.begin(), uses.end(),
                               [](auto& a, auto& b) { return a.second < b.second; });
  ASSERT_EQ(Tool({"sheet", Built("AMBER.IMG"), dir + "/sheet.png"}).code, 0);
  stbi_uc* sheet = stbi_load((dir + "/sheet.png").c_str(), &w, &h, &n, 3);
  ASSERT_NE(sheet, nullptr);
  // Scales 0..63 to 0..255 with rounding: 32 gives 8191 / 63 = 130.
  auto up = [](int d) { return (d * 255 + 31) / 63; };
  const Rgb c = pal[most->first];
  int found = 0;
  for (int i = 0; i < w * h; ++i)
    found += sheet[3 * i] == up(c.r) && sheet[3 * i + 1] == up(c.g) && sheet[3 * i + 2] == up(c.b);
  stbi_image_free(sheet);
  // Each logo pixel becomes four sheet pixels. Other pictures may happen to show the same colour,
  // so the count may be higher but not lower.
  EXPECT_GE(found, 4 * most->second);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pictures_test
