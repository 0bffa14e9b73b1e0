/*
 * Compares the pixels a scene frame leaves on the work screen and in display memory with values
 * worked out here from the lookup table and the source picture. The scene buffer holds 80 x 200
 * table words in its first 32000 bytes and the picture after them; an entry plus the frame's shift
 * is the offset of the byte to show. SetUp fills both at random, then a test sets the demo
 * globals, draws a frame and reads the result back. The globals are shared with the drawing code,
 * so they have to be set before the frame is drawn.
 */
#include "scene/scene_frame.h"

#include <cstring>

#include "platform/services/bios.h"
#include "platform/services/font8x8.h"
#include "scene/drifter.h"
#include "scene/sprites.h"
#include "scene_fixture.h"

namespace {

// Entries are stored low byte first, 200 to a row, so (1, 0) sits at byte 400 and the last one,
// (79, 199), at byte 31998, just below the picture.
void SetEntry(int a, int b, uint16_t e) {
  uint8_t* p = demo::sceneBuffer + 2 * (a * 200 + b);
  p[0] = uint8_t(e & 0xFF);
  p[1] = uint8_t(e >> 8);
}

}  // namespace

class SceneFrameTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // With no sprites, the view's pixels depend on the table and the picture alone.
    demo::spriteCount = 0;
    demo::drifterKind = 0;
    pc::SetRandSeed(1);
    // Random entries over the picture rows 100..198 and a random picture.
    for (int a = 0; a < 80; ++a)
      for (int b = 0; b < 200; ++b) SetEntry(a, b, uint16_t(32000 + pc::Random(63679 - 32000 + 1)));
    for (uint32_t i = 32000; i < 65536; ++i) Scene()[i] = uint8_t(pc::Random(256));
    // Keep the idle drifter idle: its chance is drawn from a seed where it
    // does not start.
    pc::SetRandSeed(1000);
  }
  // The frame, with the idle drifter held back.
  void Frame(int16_t shift, int16_t column) {
    demo::drifterKind = 0;
    demo::DrawSceneFrame(shift, column);
    // Cleared again so that a drifter started during this frame cannot carry over into later
    // drawing.
    demo::drifterKind = 0;
  }
  uint8_t View(int row, int x) { return Screen()[row * 320 + x]; }
  // The offset is kept to 16 bits. The largest random entry, 63679, with shift 319 and extra 1
  // gives 63999, so those entries never wrap.
  uint8_t Source(int a, int b, int shift, int extra = 0) {
    return Scene()[uint16_t(TableEntry(a, b) + shift + extra)];
  }
};

TEST_F(SceneFrameTest, ViewAndReflectionAtFullResolution) {
  struct Case {
    int16_t shift, column;
    bool two_pixels;
  };
  // Column 40 is the furthest right a view of 160 entries can start: 40 + 159 = 199 is the last
  // entry of a table row.
  for (Case c : {Case{0, 0, false}, Case{319, 40, false}, Case{1, 39, true}, Case{319, 0, true}}) {
    SCOPED_TRACE(testing::Message() << c.shift << " " << c.column << " " << c.two_pixels);
    demo::twoPixelSampling = c.two_pixels;
    Frame(c.shift, c.column);
    for (int k = 0; k < 80; ++k)
      for (int j = 0; j < 160; ++j) {
        uint8_t left = Source(k, c.column + j, c.shift);
        uint8_t right = c.two_pixels ? Source(k, c.column + j, c.shift, 1) : left;
        ASSERT_EQ(View(20 + k, 2 * j), left);
        ASSERT_EQ(View(20 + k, 2 * j + 1), right);
        // Table row 0 shows on screen rows 20 and 179, row 79 on rows 99 and 100, so the picture
        // and its reflection meet without a gap. The reflection is the same byte with bit 7 set.
        ASSERT_EQ(View(179 - k, 2 * j), left | 0x80);
        ASSERT_EQ(View(179 - k, 2 * j + 1), right | 0x80);
      }
  }
}

TEST_F(SceneFrameTest, LowResolutionReadsEveryOtherTableRow) {
  // Odd rows name a byte that appears nowhere else.
  for (uint32_t i = 32000; i < 65536; ++i) Scene()[i] = uint8_t(Scene()[i] & 0x7E);
  Scene()[40000] = 0x01;
  for (int a = 1; a < 80; a += 2)
    for (int b = 0; b < 200; ++b) SetEntry(a, b, 40000);
  demo::lowResolution = true;
  Frame(5, 3);
  for (int k = 0; k < 80; k += 2)
    for (int j = 0; j < 160; ++j) {
      uint8_t p = Source(k, 3 + j, 5);
      // One source byte lands on two diagonal pixels: for k = 2 and j = 0 they are (22, 0) and
      // (23, 1), mirrored at (177, 0) and (176, 1).
      ASSERT_EQ(View(20 + k, 2 * j), p);
      ASSERT_EQ(View(21 + k, 2 * j + 1), p);
      ASSERT_EQ(View(179 - k, 2 * j), p | 0x80);
      ASSERT_EQ(View(178 - k, 2 * j + 1), p | 0x80);
    }
  for (int y = 20; y < 180; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_NE(View(y, x) & 0x7F, 0x01);
}

TEST_F(SceneFrameTest, PresentsRows20To179AtTheHeaderSetting) {
  std::memset(Screen(), 0xC3, 65536);
  demo::infoHidden = true;
  Frame(0, 0);
  uint8_t* display = pc::DisplayMemory();
  EXPECT_EQ(std::memcmp(display + 20 * 320, Screen() + 20 * 320, 160 * 320), 0);
  EXPECT_EQ(Screen()[19 * 320], 0xC3);  // rows outside the view untouched
  EXPECT_EQ(Screen()[180 * 320], 0xC3);
  demo::infoHidden = false;
  Frame(0, 0);
  // With the header shown, the view is presented 20 rows lower, on display rows 40 to 199, while
  // its place on the work screen stays at row 20.
  EXPECT_EQ(std::memcmp(display + 40 * 320, Screen() + 20 * 320, 160 * 320), 0);
}

TEST_F(SceneFrameTest, HeaderAreaIsClearedOncePerChange) {
  uint8_t* display = pc::DisplayMemory();
  auto count = [&](int from, int to, uint8_t v) {
    int n = 0;
    for (int i = from * 320; i < to * 320; ++i) n += display[i] == v;
    return n;
  };
  // A clear needs both headerDirty and a difference between infoHidden and lastInfoHidden, so the
  // difference is forced here.
  demo::lastInfoHidden = true;
  demo::infoHidden = false;
  demo::headerDirty = true;
  std::memset(display, 0x55, 64000);
  Frame(0, 0);
  EXPECT_EQ(count(0, 40, 0x55), 0);  // cleared, then the header drawn
  EXPECT_GT(count(0, 40, 127), 0);
  EXPECT_GT(count(0, 40, 255), 0);
  EXPECT_GT(count(0, 40, 117), 0);
  EXPECT_GT(count(0, 40, 115), 0);
  EXPECT_EQ(demo::lastInfoHidden, false);
  // Redrawn without a change: nothing cleared.
  std::memset(display, 0x55, 40 * 320);
  Frame(0, 0);
  // The band holds 40 x 320 = 12800 bytes and only the glyph pixels are drawn again, so more than
  // 10000 keep the fill value.
  EXPECT_GT(count(0, 40, 0x55), 10000);
  EXPECT_GT(count(0, 40, 127), 0);
  // Hiding it clears the two bands once.
  demo::infoHidden = true;
  std::memset(display, 0x55, 64000);
  Frame(0, 0);
  EXPECT_EQ(count(0, 20, 0x55), 0);
  EXPECT_EQ(count(180, 200, 0x55), 0);
  std::memset(display, 0x55, 64000);
  Frame(0, 0);
  EXPECT_EQ(count(0, 20, 0x55), 20 * 320);
  // A change in a frame without headerDirty clears nothing, then or later.
  demo::headerDirty = false;
  demo::infoHidden = false;
  std::memset(display, 0x55, 64000);
  // This frame has to bring lastInfoHidden up to date although it clears nothing; otherwise the
  // next one, with headerDirty set, would still see the change and wipe the fill.
  Frame(0, 0);
  demo::headerDirty = true;
  Frame(0, 0);
  EXPECT_GT(count(0, 40, 0x55), 10000);
}

// The header, pixel by pixel: each text centred on x = 159 (8 pixels a
// character), its copy in the shadow colour one row lower drawn first; the
// title at rows 3..10 in 127 over 255, the credit at 15..22 in 127 over 255,
// the memory line at 27..34 in 117 over 115; nothing else in rows 0..39.
TEST_F(SceneFrameTest, HeaderRowsAndColours) {
  struct Text {
    int y;
    std::string text;
    uint8_t colour;
  };
  const std::string title = "Orvanta#3 - Amberfold";
  const std::string credit = std::string("By: ") + ODEMO_AUTHOR;
  const std::string memory = demo::HeaderMemoryLine();
  const Text kTexts[] = {  // in drawing order
      {16, credit, 255}, {15, credit, 127}, {4, title, 255},
      {3, title, 127},   {28, memory, 115}, {27, memory, 117},
  };
  std::vector<uint8_t> want(40 * 320, 0);
  for (const Text& t : kTexts) {
    // The title has 21 characters, so it starts at 159 - 84 = 75 and its last cell ends at column
    // 242.
    int left = 159 - int(t.text.size()) * 4;
    // Bit 7 of a glyph row is its leftmost pixel. Clear bits write nothing, which leaves the
    // shadow drawn earlier visible around the text.
    for (size_t i = 0; i < t.text.size(); ++i)
      for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col)
          if (pc::Font8x8Glyph(uint8_t(t.text[i]))[size_t(row)] & (0x80 >> col))
            want[size_t(t.y + row) * 320 + size_t(left + int(i) * 8 + col)] = t.colour;
  }
  demo::lastInfoHidden = true;
  demo::infoHidden = false;
  demo::headerDirty = true;
  std::memset(pc::DisplayMemory(), 0x55, 64000);
  Frame(0, 0);
  const uint8_t* display = pc::DisplayMemory();
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 320; ++x)
      ASSERT_EQ(display[y * 320 + x], want[size_t(y) * 320 + size_t(x)]) << x << "," << y;
}

TEST_F(SceneFrameTest, MemoryLine) {
  support::Str255 line = demo::HeaderMemoryLine();
  support::Str255 want = "FreeMem: " + support::IntToText(int32_t(pc::HeapMemAvail())) + "dos, " +
                         support::IntToText(int32_t(xms::XmsFreeKb()) * 1024) + "xms";
  EXPECT_EQ(line, want.substr(0, 40));
  EXPECT_LE(line.size(), 40u);
  EXPECT_EQ(line.rfind("FreeMem: ", 0), 0u);
}

TEST_F(SceneFrameTest, DrifterOrderAgainstTheSprites) {
  std::vector<uint8_t> scratch(gfx::kDrifterScratchBytes), lens(3200);
  for (size_t i = 0; i < 1600; ++i) {
    lens[2 * i] = uint8_t(32000 & 0xFF);
    lens[2 * i + 1] = uint8_t(32000 >> 8);
  }
  // The gfx tables hold bare pointers into these vectors, so the vectors must outlive both frames.
  gfx::DrifterBlocks[0] = scratch.data();
  gfx::DrifterBlocks[12] = lens.data();
  std::vector<uint8_t> wing = Image(1, 1, {201}), kind = Image(1, 1, {202});
  for (auto& w : gfx::WingImages) w = wing.data();
  for (auto& k : gfx::KindImages) k = kind.data();
  pc::SetTickCount(1);
  for (bool behind : {true, false}) {
    demo::drifterBehindSprites = behind;
    demo::spriteCount = 1;
    demo::sprites[1] = demo::Sprite{};
    demo::sprites[1].x = support::Real6(150);
    demo::sprites[1].y = support::Real6(70);
    demo::drifterKind = 12;
    demo::drifterRow = 59;
    demo::drifterPhase = support::Real6(-1);
    // Called directly because Frame would set drifterKind to 0 and no drifter would be drawn.
    demo::DrawSceneFrame(0, 0);
    // The wing pixel, 201, survives only when the drifter is drawn before the sprite; drawn after
    // it, the drifter leaves 0 there.
    EXPECT_EQ(View(70, 150), behind ? 201 : 0) << behind;
    EXPECT_EQ(View(61, 141), 0);
  }
}
