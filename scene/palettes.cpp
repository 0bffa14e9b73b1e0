/*
 * Builds the scene colours in gfx::MasterPalette and fades between them and darkPalette. Ramps are
 * filled first and the reflection derived second, since it reads entries 0..127 as they stand at
 * that moment. StepFades mixes the two tables into fadePalette and uploads the result, which is
 * how a palette from RandomScenePalette comes into view.
 */
#include "scene/palettes.h"

#include "platform/services/runtime.h"
#include "scene/demo_state.h"
#include "support/real6.h"

namespace demo {

gfx::PaletteTable darkPalette{};
gfx::PaletteTable fadePalette{};

namespace {

using support::Ext80;

// One fade step s (18..0) from `from` toward `to`: s = 18 shows `to`.
void Blend(const gfx::PaletteTable& from, const gfx::PaletteTable& to, int16_t s) {
  for (size_t i = 0; i < fadePalette.size(); ++i) {
    // Signed, as a component may fall. From 10 to 63 at s = 9 the change is 26.5, rounded to the
    // even 26, giving 36.
    int16_t diff = int16_t(to[i] - from[i]);
    fadePalette[i] = uint8_t(from[i] + support::RoundEven(Ext80(diff * s) / 18));
  }
  gfx::SetPaletteFast(fadePalette);
}

}  // namespace

namespace {

void BuildRampIn(gfx::PaletteTable& p, uint16_t base, uint16_t red, uint16_t green, uint16_t blue) {
  for (uint16_t i = 0; i < 16; ++i) {
    // The mask wraps entries past 255 round to 0, keeping the index inside the table.
    size_t at = size_t((base + i) & 0xFF) * 3;
    p[at + 0] = uint8_t(support::RoundEven(Ext80(red * i) / 15));
    p[at + 1] = uint8_t(support::RoundEven(Ext80(green * i) / 15));
    p[at + 2] = uint8_t(support::RoundEven(Ext80(blue * i) / 15));
  }
}

void DeriveReflectionIn(gfx::PaletteTable& p) {
  for (size_t i = 128; i < 256; ++i) {
    const uint8_t* src = &p[(i - 128) * 3];
    uint8_t* dst = &p[i * 3];
    dst[0] = uint8_t(src[0] / 2);
    dst[1] = uint8_t(src[1] / 2);
    // Black becomes blue 31, while full blue stays 63.
    dst[2] = uint8_t((src[2] + 63) / 2);
  }
}

}  // namespace

void BuildRamp(uint16_t base, uint16_t red, uint16_t green, uint16_t blue) {
  BuildRampIn(gfx::MasterPalette, base, red, green, blue);
}

void DeriveReflection() { DeriveReflectionIn(gfx::MasterPalette); }

gfx::PaletteTable StartPalette() {
  gfx::PaletteTable p{};
  struct Ramp { uint16_t base, red, green, blue; };
  static constexpr Ramp kRamps[] = {
      {0, 0, 0, 63},   {16, 0, 63, 0},  {32, 0, 63, 63},  {48, 63, 0, 0},
      {64, 63, 0, 63}, {80, 63, 63, 0}, {96, 63, 63, 63}, {112, 63, 63, 63},
  };
  for (const Ramp& r : kRamps) BuildRampIn(p, r.base, r.red, r.green, r.blue);
  DeriveReflectionIn(p);
  return p;
}

void PaletteStateInit() {
  darkPalette = {};
  fadePalette = {};
}

void InitPalettes() {
  gfx::MasterPalette = StartPalette();
  gfx::SetPalette(gfx::MasterPalette);
  darkPalette = gfx::MasterPalette;
  // Ramp 112..127 and its reflection are left white, so text in those colours holds through a fade
  // while MasterPalette has the same ramp.
  for (size_t i = 0; i < 112; ++i) {
    for (size_t k = 0; k < 3; ++k) {
      darkPalette[i * 3 + k] = 0;
      darkPalette[(i + 128) * 3 + k] = 0;
    }
  }
}

void RandomScenePalette() {
  for (uint16_t base = 0; base <= 80; base = uint16_t(base + 16)) {
    // Separate statements fix the order of the random draws, which argument evaluation would leave
    // open.
    uint16_t red = uint16_t(pc::Random(64));
    uint16_t green = uint16_t(pc::Random(64));
    uint16_t blue = uint16_t(pc::Random(64));
    BuildRamp(base, red, green, blue);
  }
  BuildRamp(96, 63, 63, 63);
  BuildRamp(112, 63, 63, 63);
  DeriveReflection();
}

// Counting down before blending makes the last step s = 0, which shows exactly MasterPalette after
// a fade-in and darkPalette after a fade-out.
void StepFades() {
  if (fadeInSteps > 0) {
    --fadeInSteps;
    Blend(gfx::MasterPalette, darkPalette, fadeInSteps);
  }
  if (fadeOutSteps > 0 && (sceneCountdown <= 0 || quitRequested)) {
    --fadeOutSteps;
    Blend(darkPalette, gfx::MasterPalette, fadeOutSteps);
  }
}

}  // namespace demo
