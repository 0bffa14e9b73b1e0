#include "scene/composition.h"

#include <cstring>
#include <map>

#include "platform/services/bios.h"
#include "platform/devices/vga.h"
#include "scene/frame_store.h"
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
  demo::lastTick = pc::TickCount() - 1;  // differs: the first ellipse draws a frame
  demo::NewScene();
  EXPECT_EQ(demo::lastTick, pc::TickCount());
  // The frame showed picture row 191, column 303 through table rows 48..79
  // (the keep-alive fill) and its reflection.
  EXPECT_NE(display[20 * 320], 0x44);
  EXPECT_EQ(display[(20 + 60) * 320 + 10], display[(20 + 79) * 320 + 300]);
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
