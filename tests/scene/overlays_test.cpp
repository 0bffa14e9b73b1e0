/*
 * Runs the overlay painter step by step and checks which bytes of the scene buffer it changes. The
 * tests set the global overlay state by hand, call StepOverlay and look for bytes that no longer
 * hold the 0xAB fill. The fixture points the virtual screen at that same buffer, so drawing
 * through either pointer shows up in one place.
 */
#include "scene/overlays.h"

#include <cstring>

#include "platform/services/bios.h"
#include "scene_fixture.h"

class OverlayTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    saved_ = gfx::VirtualScreen;
    gfx::VirtualScreen = Scene();
    std::memset(Scene(), 0xAB, 65536);
    // The image tables receive raw pointers, so the pixel data lives in members that last as long
    // as the test. Kind k is filled with 20 + k, which lets a painted colour tell which image it
    // came from.
    tile_ = Image(20, 20, std::vector<uint8_t>(400, 3));
    for (auto& t : gfx::TileImages) t = tile_.data();
    for (int k = 0; k < 36; ++k) {
      kinds_[k] = Image(20, 20, std::vector<uint8_t>(400, uint8_t(20 + k)));
      gfx::KindImages[k] = kinds_[k].data();
    }
  }
  void TearDown() override {
    // Put back before the base class stops the machine, so that the redirected pointer does not
    // outlast the test.
    gfx::VirtualScreen = saved_;
    SceneTest::TearDown();
  }
  // Changed bytes outside the source picture.
  int ChangedOutsidePicture() const {
    int n = 0;
    // The picture is rows 100..199 of a 320-wide buffer: bytes 32000 up to, not including, 64000.
    for (uint32_t i = 0; i < 65536; ++i)
      if ((i < 32000 || i >= 64000) && demo::sceneBuffer[i] != 0xAB) ++n;
    return n;
  }
  uint8_t At(int x, int y) { return Scene()[y * 320 + x]; }
  uint8_t* saved_;
  std::vector<uint8_t> tile_, kinds_[36];
};

TEST_F(OverlayTest, RectanglesGrowWithinThePicture) {
  for (uint16_t reversed : {uint16_t(0), uint16_t(1)}) {
    std::memset(Scene(), 0xAB, 65536);
    demo::overlayMode = 1;
    demo::overlayStep = 0;
    demo::overlayReversed = reversed;
    demo::overlayColour = 32;
    demo::StepOverlay();
    // Step 0: two columns, full height (h = 49) or a 2 x 2 square (h = 0).
    EXPECT_EQ(At(159, reversed ? 149 : 100), 47);
    EXPECT_EQ(At(160, reversed ? 150 : 199), 47);
    EXPECT_EQ(At(159, reversed ? 148 : 99), 0xAB);
    // With step 0 at columns 159 and 160, 159 more calls reach 159 - 159 = 0 and 160 + 159 = 319,
    // the two edges checked below.
    for (int i = 1; i < 160; ++i) demo::StepOverlay();
    EXPECT_EQ(demo::overlayStep, 160);
    EXPECT_EQ(ChangedOutsidePicture(), 0);
    for (uint32_t i = 32000; i < 64000; ++i) {
      uint8_t v = Scene()[i];
      ASSERT_TRUE(v == 0xAB || (v >= 32 && v < 48)) << i;
    }
    EXPECT_NE(At(0, 150), 0xAB);
    EXPECT_NE(At(319, 150), 0xAB);
  }
  // Finished: a restart now and then keeps the mode with a new colour.
  while (demo::overlayStep == 160) demo::StepOverlay();
  EXPECT_EQ(demo::overlayMode, 1);
  EXPECT_EQ(demo::overlayStep, 0);
}

TEST_F(OverlayTest, TileGridOnEvenTicks) {
  demo::overlayMode = 3;
  demo::overlayStep = 0;
  demo::overlayReversed = 1;
  demo::overlayColour = 16;
  pc::SetTickCount(7);
  pc::SetRandSeed(1);
  demo::StepOverlay();
  EXPECT_EQ(demo::overlayStep, 0);
  EXPECT_EQ(At(0, 100), 0xAB);
  pc::SetTickCount(8);
  demo::StepOverlay();
  EXPECT_EQ(demo::overlayStep, 1);
  // Tile pixels are 3 and the overlay colour is 16, and the two are added: 19.
  EXPECT_EQ(At(0, 100), 19);
  EXPECT_EQ(At(19, 119), 19);
  EXPECT_EQ(At(20, 100), 0xAB);
  // From the bottom right when not reversed; 80 tiles cover the picture.
  std::memset(Scene(), 0xAB, 65536);
  demo::overlayStep = 0;
  demo::overlayReversed = 0;
  demo::StepOverlay();
  EXPECT_EQ(At(300, 180), 19);
  EXPECT_EQ(At(299, 180), 0xAB);
  // 320 / 20 = 16 tiles across and 100 / 20 = 5 down make 80. The tick count was left at the even
  // 8, so each call places a tile.
  for (int i = 1; i < 80; ++i) demo::StepOverlay();
  for (uint32_t i = 32000; i < 64000; ++i) ASSERT_EQ(Scene()[i], 19);
  EXPECT_EQ(ChangedOutsidePicture(), 0);
}

TEST_F(OverlayTest, ImageSprayKeepsItsImage) {
  demo::overlayMode = 2;
  demo::overlayStep = 0;
  pc::SetRandSeed(3);
  int drawn = 0;
  uint16_t image = 0;
  for (int i = 0; i < 600; ++i) {
    demo::StepOverlay();
    if (demo::overlayStep != 0) {
      // Step 0 means no image is chosen yet; afterwards the step holds the image's number, counted
      // from 1.
      if (image == 0) image = demo::overlayStep;
      ASSERT_EQ(demo::overlayStep, image);
      ++drawn;
    }
  }
  ASSERT_GE(image, 1);
  ASSERT_LE(image, 27);
  // One ramp down from the image's own colour, only that colour painted.
  uint8_t colour = uint8_t(20 + image - 1 + 240);
  int painted = 0;
  for (uint32_t i = 0; i < 65536; ++i)
    if (Scene()[i] != 0xAB) {
      ASSERT_EQ(Scene()[i], colour) << i;
      ++painted;
    }
  EXPECT_GT(painted, 0);
  EXPECT_GT(drawn, 0);
}

TEST_F(OverlayTest, ModesWithoutAPicturePaintNothing) {
  for (uint16_t mode : {uint16_t(0), uint16_t(4)}) {
    demo::overlayMode = mode;
    for (int i = 0; i < 50; ++i) demo::StepOverlay();
  }
  for (uint32_t i = 0; i < 65536; ++i) ASSERT_EQ(Scene()[i], 0xAB);
  // A new overlay draws colour, step, direction, tile and mode in turn.
  for (int i = 0; i < 200; ++i) {
    demo::ChooseOverlay();
    ASSERT_EQ(demo::overlayColour % 16, 0);
    ASSERT_LE(demo::overlayColour, 96);
    ASSERT_EQ(demo::overlayStep, 0);
    ASSERT_LE(demo::overlayReversed, 1);
    ASSERT_LE(demo::overlayImage, 4);
    ASSERT_LE(demo::overlayMode, 4);
  }
}
