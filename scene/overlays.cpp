/*
 * Paints one small step of a random overlay per call, at row 100 and below. ChooseOverlay draws
 * the shared state, and StepOverlay passes control to the step function of the current mode.
 * overlayStep counts progress for rectangles and tiles but holds an image number for the spray, so
 * it must return to 0 whenever the mode changes.
 */
#include "scene/overlays.h"

#include <cstdlib>

#include "gfx/graphics_daemon.h"
#include "gfx/image_sheet.h"
#include "platform/services/bios.h"
#include "platform/services/runtime.h"
#include "scene/demo_state.h"

namespace demo {
namespace {

constexpr uint8_t kOneRampDown = 240;  // added mod 256: 16 entries lower

// Modes 1 and 3 start over with new colour, direction and tile.
void RestartOverlay() {
  // ChooseOverlay draws a mode as well, so the current one is put back afterwards.
  uint16_t mode = overlayMode;
  ChooseOverlay();
  overlayMode = mode;
}

void StepRectangles() {
  if (overlayStep < 160) {
    int32_t step = overlayStep;
    int32_t h = overlayReversed == 1 ? step : std::abs(159 - step);
    if (h > 49) h = 49;
    // The offset falls from 15 to 0 and rises again over 31 steps, staying inside one 16-colour
    // ramp: step 40 gives |9 - 15| = 6.
    uint8_t colour = uint8_t(overlayColour + std::abs(step % 31 - 15));
    gfx::FrameRect(int16_t(159 - step), int16_t(149 - h), int16_t(160 + step), int16_t(150 + h),
                   colour);
    ++overlayStep;
  } else if (pc::Random(60) == 0) {
    RestartOverlay();
  }
}

void StepImageSpray() {
  if (pc::Random(6) != 0) return;
  // Step 0 picks an image number from 1 to 27, which later calls keep.
  if (overlayStep < 1 || overlayStep > 27) overlayStep = uint16_t(pc::Random(27) + 1);
  gfx::ImageRecord image = gfx::KindImages[overlayStep - 1];
  uint32_t r = pc::Random(21);
  if (r == 20) {
    int16_t x = int16_t(pc::Random(259));
    int16_t y = int16_t(pc::Random(19) + 100);
    if (image) gfx::DrawImage4x(x, y, image, kOneRampDown);
  } else if (r >= 16) {
    int16_t x = int16_t(pc::Random(279));
    int16_t y = int16_t(pc::Random(59) + 100);
    if (image) gfx::DrawImage2x(x, y, image, kOneRampDown);
  } else {
    int16_t x = int16_t(pc::Random(299));
    int16_t y = int16_t(pc::Random(79) + 100);
    if (image) gfx::DrawImageOffset(x, y, image, kOneRampDown);
  }
}

void StepTileGrid() {
  if ((pc::TickCount() & 1) != 0 || overlayStep >= 80) {
    if (pc::Random(60) == 0) RestartOverlay();
    return;
  }
  // Sixteen tiles a row, five rows: t = 37 lands at x 100, y 140.
  int32_t t = overlayReversed == 1 ? overlayStep : 79 - overlayStep;
  gfx::ImageRecord tile = gfx::TileImages[overlayImage % 5];
  if (tile)
    gfx::DrawImageOffset(int16_t((t % 16) * 20), int16_t((t / 16) * 20 + 100), tile,
                         uint8_t(overlayColour));
  ++overlayStep;
}

}  // namespace

void ChooseOverlay() {
  overlayColour = uint16_t(pc::Random(7) * 16);
  overlayStep = 0;
  overlayReversed = uint16_t(pc::Random(2));
  overlayImage = uint16_t(pc::Random(5));
  overlayMode = uint16_t(pc::Random(5));
}

void StepOverlay() {
  switch (overlayMode) {
    case 1: StepRectangles(); break;
    case 2: StepImageSpray(); break;
    case 3: StepTileGrid(); break;
    default: break;
  }
}

}  // namespace demo
