#include "scene/composition.h"

#include <cstring>
#include <map>

#include "platform/services/bios.h"
#include "platform/devices/vga.h"
#include "gfx/image_sheet.h"
#include "scene/frame_store.h"
#include "scene/drifter.h"
#include "scene/landscape.h"
#include "scene/palettes.h"
#include "scene_fixture.h"

TEST(TableChoice, NineDrawsOverSixTables) {
  std::map<uint16_t, int> seen;
  for (uint32_t v = 0; v < 9; ++v) ++seen[demo::TableForDraw(v)];
  EXPECT_EQ(demo::TableForDraw(8), 5);
  EXPECT_EQ(seen, (std::map<uint16_t, int>{{0, 3}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 2}}));
}

TEST(TitleColours, EachBlockOf32LandsOnItsRamp) {
  struct Case {
    uint8_t p, ramp;
  };
  for (Case c : {Case{0, 0}, Case{17, 17}, Case{31, 31},  // block 0 stays
                 Case{32, 16}, Case{37, 21}, Case{63, 31}, Case{48, 16},
                 Case{200, 104}, Case{223, 111},             // block 6
                 Case{224, 112}, Case{225, 112}, Case{226, 113}, Case{255, 127}})
    EXPECT_EQ(demo::TitleColourToRamp(c.p), c.ramp) << int(c.p);
}

class CompositionTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    std::vector<uint8_t> pixels(400);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i % 3 ? 1 + i % 15 : 0);
    tile_ = Image(20, 20, pixels);
    for (auto& t : gfx::TileImages) t = tile_.data();
    // Seven tables, each filled with entries naming one picture byte.
    for (int t = 0; t < 7; ++t) {
      uint16_t e = uint16_t(40000 + t);
      for (int i = 0; i < 16000; ++i) {
        Scene()[2 * i] = uint8_t(e & 0xFF);
        Scene()[2 * i + 1] = uint8_t(e >> 8);
      }
      demo::StoreFrameTable(demo::frameSlots[t], Scene());
    }
    demo::InitPalettes();
    demo::spriteCount = 0;
  }
  // Seeds the generator so that NewScene's first draw, the style, is k.
  static void SeedForStyle(uint32_t k, uint32_t from = 1) {
    for (uint32_t seed = from;; ++seed) {
      pc::SetRandSeed(seed);
      if (pc::Random(3) == k) {
        pc::SetRandSeed(seed);
        return;
      }
    }
  }
  std::vector<uint8_t> tile_;
};

TEST_F(CompositionTest, NewSceneLeavesEverythingReadyForTheFadeIn) {
  uint8_t* screen = gfx::VirtualScreen;
  for (uint32_t k : {0u, 1u, 2u}) {
    SCOPED_TRACE(k);
    SeedForStyle(k, 100 * k + 1);
    std::memset(screen, 0x77, 65536);
    demo::headerDirty = false;
    demo::fadeInSteps = demo::fadeOutSteps = 0;
    demo::lastTick = pc::TickCount();
    demo::NewScene();
    EXPECT_EQ(gfx::VirtualScreen, screen);
    EXPECT_EQ(demo::landscapeTarget, demo::sceneBuffer);
    EXPECT_NE(demo::currentTable, 6);
    EXPECT_EQ(TableEntry(0, 0), 40000 + demo::currentTable);
    EXPECT_EQ(TableEntry(79, 199), 40000 + demo::currentTable);
    EXPECT_TRUE(demo::headerDirty);
    EXPECT_EQ(demo::fadeInSteps, 19);
    EXPECT_EQ(demo::fadeOutSteps, 19);
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(screen[i], 0) << i;
    EXPECT_EQ(pc::VgaDac(), demo::darkPalette);  // the new palette waits for the fade
  }
}

// The source picture NewScene paints, against a replay of its draws in the
// order they are made, painted with the same primitives: picture row 191,
// column 303 cleared (it shows through a wallpaper's transparent pixel);
// the style; for the ellipse field the cleared picture, 100 dots (colour
// 99..106, then position) and n + 1 = 5..13 ellipses (colour block, centre,
// radius 10..39, jitter); for the wallpaper the tile, its colour offset and
// the one-in-three doubling, then 16 x 5 tiles or 8 x 3 doubled ones.
TEST_F(CompositionTest, SourcePictureFollowsItsDraws) {
  // What the draws after the style must look like for each case.
  struct Case {
    const char* name;
    uint32_t style;
    bool (*fits)();  // called with the generator just after the style draw
  };
  const Case kCases[] = {
      {"ellipse field", 0, [] { return true; }},
      // The doubling draw lies between a third and a half: plain tiles,
      // where a one-in-two chance would have doubled them.
      {"plain tiles", 1,
       [] {
         pc::Random(5);
         pc::Random(6);
         uint32_t seed = pc::RandSeed();
         bool plain = pc::Random(3) != 0;
         pc::SetRandSeed(seed);
         return plain && pc::Random(2) == 0;
       }},
      {"doubled tiles", 2,
       [] {
         pc::Random(5);
         pc::Random(6);
         return pc::Random(3) == 0;
       }},
  };
  // Transparent where i % 8 is 7: also at picture row 191, column 303, in
  // plain (tile pixel 223) and doubled (tile pixel 311) wallpapers.
  std::vector<uint8_t> tile(400);
  for (size_t i = 0; i < tile.size(); ++i) tile[i] = uint8_t(i % 8 == 7 ? 0 : 1 + i % 13);
  tile_ = Image(20, 20, tile);
  for (auto& t : gfx::TileImages) t = tile_.data();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    uint32_t seed = 1;
    for (;; ++seed) {
      pc::SetRandSeed(seed);
      if (pc::Random(3) == c.style && c.fits()) break;
    }
    for (uint32_t i = 32000; i < 64000; ++i) Scene()[i] = uint8_t(i * 5 + i / 320);
    std::vector<uint8_t> want(Scene(), Scene() + 65536);

    // The replay, into `want`.
    uint8_t* screen = gfx::VirtualScreen;
    gfx::VirtualScreen = want.data();
    demo::landscapeTarget = want.data();
    pc::SetRandSeed(seed);
    want[61423] = 0;  // the pixel the keep-alive frames read
    if (pc::Random(3) == 0) {
      std::memset(want.data() + 32000, 0, 32000);
      for (int i = 0; i < 100; ++i) {
        uint8_t colour = uint8_t(pc::Random(8) + 99);
        want[32000 + pc::Random(32000)] = colour;
      }
      uint32_t n = pc::Random(9) + 4;
      for (uint32_t i = 0; i <= n; ++i) {
        int16_t base = int16_t(pc::Random(7) * 16);
        int16_t x = int16_t(pc::Random(240) + 40), y = int16_t(pc::Random(80) + 110);
        int16_t r = int16_t(pc::Random(30) + 10), jitter = int16_t(pc::Random(3) + 1);
        demo::DrawShadedEllipse(x, y, r, base, int16_t(base + 31), jitter, 1);
      }
    } else {
      gfx::ImageRecord t = gfx::TileImages[pc::Random(5)];
      uint8_t offset = uint8_t(pc::Random(6) * 16);
      if (pc::Random(3) == 0) {
        for (int16_t i = 0; i < 8; ++i)
          for (int16_t j = 0; j < 3; ++j) gfx::DrawImage2x(int16_t(i * 40), int16_t(j * 40 + 80), t, offset);
      } else {
        for (int16_t i = 0; i < 16; ++i)
          for (int16_t j = 0; j < 5; ++j) gfx::DrawImageOffset(int16_t(i * 20), int16_t(j * 20 + 100), t, offset);
      }
    }
    gfx::VirtualScreen = screen;

    // A falling drifter and no sprites: keep-alive frames draw no numbers.
    demo::drifterKind = 3;
    demo::drifterRow = 0;
    pc::SetRandSeed(seed);
    demo::NewScene();
    for (uint32_t i = 32000; i < 64000; ++i) ASSERT_EQ(Scene()[i], want[i]) << i;
  }
}

TEST_F(CompositionTest, EllipseFieldPicture) {
  SeedForStyle(0);
  std::memset(Scene() + 32000, 0xFF, 32000);
  demo::lastTick = pc::TickCount() + 1000;  // keep-alive frames as they come
  demo::NewScene();
  // Cleared, then dots 99..106 and ellipses of ramps 0..6 shaded over 32
  // colours from c: nothing of the old picture is left.
  for (uint32_t i = 32000; i < 64000; ++i) ASSERT_LT(Scene()[i], 128) << i;
}

TEST_F(CompositionTest, KeepAliveFramesWhileTheTickMoves) {
  SeedForStyle(0);
  uint8_t* display = pc::DisplayMemory();
  std::memset(display, 0x44, 64000);
  Scene()[61423] = 0x5A;  // cleared by NewScene before the painting
  demo::lastTick = pc::TickCount() - 1;  // differs: the first ellipse draws a frame
  demo::NewScene();
  EXPECT_EQ(demo::lastTick, pc::TickCount());
  // The frame showed picture row 191, column 303, cleared to 0, through
  // table rows 48..79 (the keep-alive fill, entries 61,423) and its
  // reflection (0 | 128); the upper rows kept the old table (40,000 + t).
  EXPECT_NE(display[20 * 320], 0x44);
  for (int row = 20 + 48; row <= 20 + 79; ++row)
    for (int x = 0; x < 320; ++x) {
      ASSERT_EQ(display[row * 320 + x], 0) << x << "," << row;
      ASSERT_EQ(display[(199 - row) * 320 + x], 128) << x << "," << 199 - row;
    }
}

TEST_F(CompositionTest, GrabTitlePictureRecoloursTheLowerHalf) {
  uint8_t* display = pc::DisplayMemory();
  for (int i = 0; i < 64000; ++i) display[i] = uint8_t(i * 31 + i / 320);
  std::vector<uint8_t> before(display, display + 64000);
  uint8_t* screen = gfx::VirtualScreen;
  demo::GrabTitlePicture();
  EXPECT_EQ(gfx::VirtualScreen, screen);
  EXPECT_EQ(std::memcmp(display, before.data(), 32000), 0);
  for (int i = 32000; i < 64000; ++i) {
    ASSERT_EQ(display[i], demo::TitleColourToRamp(before[size_t(i)])) << i;
    ASSERT_EQ(Scene()[i], display[i]) << i;
  }
}
