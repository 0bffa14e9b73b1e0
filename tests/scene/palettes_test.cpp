/*
 * Checks the palette arithmetic from ramps to the display's colour registers. Ramps of 16 entries
 * fill the lower half of MasterPalette, and the upper half is derived from them as a reflection.
 * StepFades then mixes MasterPalette with darkPalette into fadePalette and uploads the result,
 * steered by the two fade counters, the scene countdown and the quit flag.
 */
#include "scene/palettes.h"

#include "platform/devices/vga.h"
#include "scene_fixture.h"

using gfx::MasterPalette;

namespace {

std::array<uint8_t, 3> Entry(const gfx::PaletteTable& t, size_t i) {
  return {t[i * 3], t[i * 3 + 1], t[i * 3 + 2]};
}
using Rgb = std::array<uint8_t, 3>;

}  // namespace

class PaletteTest : public SceneTest {};

TEST_F(PaletteTest, RampsAndReflection) {
  // Entry k of a ramp is the end colour times k / 15, rounded: 63 x 8 / 15 = 33.6 gives 34.
  demo::BuildRamp(0, 63, 63, 63);
  EXPECT_EQ(Entry(MasterPalette, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(Entry(MasterPalette, 1), (Rgb{4, 4, 4}));  // 4.2
  EXPECT_EQ(Entry(MasterPalette, 8), (Rgb{34, 34, 34}));  // 33.6
  EXPECT_EQ(Entry(MasterPalette, 15), (Rgb{63, 63, 63}));
  demo::BuildRamp(16, 10, 0, 50);
  EXPECT_EQ(Entry(MasterPalette, 16 + 3), (Rgb{2, 0, 10}));  // 2.0, 0, 10.0
  EXPECT_EQ(Entry(MasterPalette, 16 + 7), (Rgb{5, 0, 23}));  // 4.67, 23.3
  // A reflected entry halves red and green and averages blue with 63, dropping fractions: (5, 0,
  // 23) becomes (2, 0, (23 + 63) / 2 = 43).
  demo::DeriveReflection();
  EXPECT_EQ(Entry(MasterPalette, 128), (Rgb{0, 0, 31}));
  EXPECT_EQ(Entry(MasterPalette, 143), (Rgb{31, 31, 63}));
  EXPECT_EQ(Entry(MasterPalette, 128 + 23), (Rgb{2, 0, 43}));
}

TEST_F(PaletteTest, FirstPaletteAndDarkPalette) {
  uint64_t writes = pc::VgaDacDataWrites();
  demo::InitPalettes();
  // One full upload is 256 entries of 3 bytes.
  EXPECT_EQ(pc::VgaDacDataWrites() - writes, 768u);
  EXPECT_EQ(pc::VgaDac(), MasterPalette);
  EXPECT_EQ(Entry(MasterPalette, 15), (Rgb{0, 0, 63}));
  EXPECT_EQ(Entry(MasterPalette, 47), (Rgb{0, 63, 63}));
  EXPECT_EQ(Entry(MasterPalette, 95), (Rgb{63, 63, 0}));
  EXPECT_EQ(Entry(MasterPalette, 127), (Rgb{63, 63, 63}));
  EXPECT_EQ(Entry(MasterPalette, 128 + 95), (Rgb{31, 31, 31}));
  for (size_t i = 0; i < 256; ++i) {
    // The white ramp 112..127 and its reflection, 128 entries higher at 240..255, stay lit in the
    // dark palette.
    bool lit = (i >= 112 && i < 128) || i >= 240;
    EXPECT_EQ(Entry(demo::darkPalette, i), (lit ? Entry(MasterPalette, i) : Rgb{0, 0, 0})) << i;
  }
}

TEST_F(PaletteTest, ScenePaletteKeepsTheWhiteRamps) {
  demo::InitPalettes();
  gfx::PaletteTable first = MasterPalette;
  demo::RandomScenePalette();
  for (size_t i = 96; i < 128; ++i) EXPECT_EQ(Entry(MasterPalette, i), Entry(first, i));
  for (size_t i = 128; i < 256; ++i) {
    Rgb low = Entry(MasterPalette, i - 128);
    EXPECT_EQ(Entry(MasterPalette, i), (Rgb{uint8_t(low[0] / 2), uint8_t(low[1] / 2),
                                            uint8_t((low[2] + 63) / 2)}));
  }
  for (size_t base = 0; base < 96; base += 16) EXPECT_EQ(Entry(MasterPalette, base), (Rgb{0, 0, 0}));
}

TEST_F(PaletteTest, FadeStepsRoundHalvesToEven) {
  MasterPalette.fill(0);
  demo::darkPalette.fill(0);
  demo::darkPalette[0] = 9;   // 9 x 1 / 18 = 0.5 -> 0
  demo::darkPalette[1] = 27;  // 1.5 -> 2
  demo::darkPalette[2] = 45;  // 2.5 -> 2
  MasterPalette[3] = 9;       // 9 + round(-0.5) = 9
  // The counter drops before it is used, so 2 gives s = 1, and the dark palette's share is s / 18.
  demo::fadeInSteps = 2;
  demo::fadeOutSteps = 19;
  demo::sceneCountdown = 10;
  demo::StepFades();
  EXPECT_EQ(demo::fadeInSteps, 1);
  EXPECT_EQ(demo::fadeOutSteps, 19);  // the countdown still runs
  EXPECT_EQ(demo::fadePalette[0], 0);
  EXPECT_EQ(demo::fadePalette[1], 2);
  EXPECT_EQ(demo::fadePalette[2], 2);
  EXPECT_EQ(demo::fadePalette[3], 9);
  EXPECT_EQ(pc::VgaDac(), demo::fadePalette);
  // A difference of 3 at s = 3 is half a step too.
  demo::darkPalette[0] = 3;
  demo::fadeInSteps = 4;
  demo::StepFades();
  EXPECT_EQ(demo::fadePalette[0], 0);
}

TEST_F(PaletteTest, FadeEndsAndQuitting) {
  demo::InitPalettes();
  demo::RandomScenePalette();
  // From 19 the first call has s = 18, all dark, and 18 more reach s = 0, exactly MasterPalette.
  demo::fadeInSteps = 19;
  demo::fadeOutSteps = 19;
  // StepFades does not count this down itself: a value of 1 holds the fade-out back until the quit
  // flag is set below.
  demo::sceneCountdown = 1;
  demo::StepFades();
  EXPECT_EQ(demo::fadePalette, demo::darkPalette);  // first fade-in step
  for (int i = 0; i < 18; ++i) demo::StepFades();
  EXPECT_EQ(demo::fadePalette, MasterPalette);
  EXPECT_EQ(demo::fadeInSteps, 0);
  // Nothing runs: nothing is uploaded.
  uint64_t writes = pc::VgaDacDataWrites();
  demo::StepFades();
  EXPECT_EQ(pc::VgaDacDataWrites(), writes);
  // Quitting fades out although the countdown still runs.
  demo::quitRequested = true;
  demo::StepFades();
  EXPECT_EQ(demo::fadeOutSteps, 18);
  EXPECT_EQ(demo::fadePalette, MasterPalette);  // first fade-out step
  // A fade-out during a fade-in: both step, the fade-out's upload remains.
  demo::fadeInSteps = 10;
  demo::StepFades();
  EXPECT_EQ(demo::fadeInSteps, 9);
  EXPECT_EQ(demo::fadeOutSteps, 17);
  // The fade-in has 9 steps left and ends first, so the last calls show the fade-out alone.
  for (int i = 0; i < 17; ++i) demo::StepFades();
  EXPECT_EQ(demo::fadeOutSteps, 0);
  EXPECT_EQ(demo::fadePalette, demo::darkPalette);
  EXPECT_EQ(pc::VgaDac(), demo::darkPalette);
}
