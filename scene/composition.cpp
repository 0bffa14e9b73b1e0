/*
 * Fills sceneBuffer with a new picture and frame table, and resets the overlay, palette and fades
 * that go with them. The painters draw through gfx::VirtualScreen, which is pointed at sceneBuffer
 * meanwhile and must be put back afterwards. They also write over part of the table in the
 * buffer's first half, so the table is fetched only once the picture is done.
 */
#include "scene/composition.h"

#include <iterator>

#include "gfx/graphics_daemon.h"
#include "gfx/image_sheet.h"
#include "platform/services/bios.h"
#include "platform/devices/memory.h"
#include "platform/services/runtime.h"
#include "scene/demo_state.h"
#include "scene/frame_store.h"
#include "scene/frame_tables.h"
#include "scene/landscape.h"
#include "scene/palettes.h"
#include "scene/scene_frame.h"
#include "scene/overlays.h"

namespace demo {
namespace {

// Picture row 191, column 303: the keep-alive frames read only this pixel
// in their lower table rows.
constexpr uint32_t kKeepAlivePixel = 61423;
constexpr uint8_t kKeepAliveFill = 239;  // 0xEFEF = 61,423 as table entries

void PaintWallpaper() {
  // All three draws come before the tile is tested, so a missing tile uses up as many random
  // numbers as a present one.
  gfx::ImageRecord tile = gfx::TileImages[pc::Random(5)];
  uint8_t colour_offset = uint8_t(pc::Random(6) * 16);
  bool doubled = pc::Random(3) == 0;
  if (!tile) return;
  if (doubled) {
    // Rows 80..99 fall in the table area, which is reloaded afterwards.
    for (int16_t i = 0; i < 8; ++i)
      for (int16_t j = 0; j < 3; ++j)
        gfx::DrawImage2x(int16_t(i * 40), int16_t(j * 40 + 80), tile, colour_offset);
  } else {
    for (int16_t i = 0; i < 16; ++i)
      for (int16_t j = 0; j < 5; ++j)
        gfx::DrawImageOffset(int16_t(i * 20), int16_t(j * 20 + 100), tile, colour_offset);
  }
}

void PaintEllipseField(uint8_t* saved_screen) {
  gfx::FillRectIn(0, 100, 319, 199, sceneBuffer, 0);
  for (int i = 0; i < 100; ++i) {
    uint8_t colour = uint8_t(pc::Random(8) + 99);
    uint32_t position = pc::Random(32000);
    sceneBuffer[kSourcePictureStart + position] = colour;
  }
  // n is 4..12 and the loop includes it, so 5 to 13 ellipses are painted.
  const uint32_t n = pc::Random(9) + 4;
  for (uint32_t i = 0; i <= n; ++i) {
    int16_t c = int16_t(pc::Random(7) * 16);
    int16_t cx = int16_t(pc::Random(240) + 40);
    int16_t cy = int16_t(pc::Random(80) + 110);
    int16_t r = int16_t(pc::Random(30) + 10);
    int16_t jitter = int16_t(pc::Random(3) + 1);
    DrawShadedEllipse(cx, cy, r, c, int16_t(c + 31), jitter, 1);
    // Keep the scene moving while the painting takes longer than a tick.
    if (pc::TickCount() != lastTick) {
      // Rows 60..99 are bytes 19,200..31,999, the two-byte table entries 9,600..15,999; each then
      // points at the keep-alive pixel.
      gfx::FillRectIn(0, 60, 319, 99, sceneBuffer, kKeepAliveFill);
      gfx::VirtualScreen = saved_screen;
      // Noted before the frame is drawn, so a tick that passes during the drawing brings another
      // frame after the next ellipse.
      lastTick = pc::TickCount();
      DrawSceneFrame(0, 0);
      gfx::VirtualScreen = sceneBuffer;
    }
  }
}

}  // namespace

uint16_t TableForDraw(uint32_t v) {
  // Of the nine draws, 0..2 give table 0, 3..6 give tables 1..4, and 7 and 8 give table 5.
  static constexpr uint16_t kTables[lastTableIndex + 3] = {0, 0, 0, 1, 2, 3, 4, 5, 5};
  return v < std::size(kTables) ? kTables[v] : 0;
}

// The top three bits pick the ramp. Group 7 has its 32 shades halved (255 becomes 127); groups
// 1..6 drop bit 4, so 69 and 85 both become 37. A second pass would change colours again: 37
// becomes 21.
uint8_t TitleColourToRamp(uint8_t p) {
  const uint8_t g = uint8_t(p >> 5);
  if (g == 0) return p;
  if (g == 7) return uint8_t(((p & 31) >> 1) + 112);
  return uint8_t((p & 15) + 16 * g);
}

void NewScene() {
  gfx::SetPalette(darkPalette);
  sceneBuffer[kKeepAlivePixel] = 0;
  uint8_t* saved_screen = gfx::VirtualScreen;
  gfx::VirtualScreen = sceneBuffer;
  landscapeTarget = sceneBuffer;
  if (pc::Random(3) == 0)
    PaintEllipseField(saved_screen);
  else
    PaintWallpaper();
  gfx::VirtualScreen = saved_screen;
  ChooseOverlay();
  currentTable = TableForDraw(pc::Random(uint32_t(lastTableIndex + 3)));
  FetchFrameTable(frameSlots[currentTable]);
  RandomScenePalette();
  gfx::FillRect(0, 0, 319, 199, 0);
  headerDirty = true;
  fadeInSteps = 19;
  fadeOutSteps = 19;
}

void GrabTitlePicture() {
  uint8_t* saved_screen = gfx::VirtualScreen;
  gfx::VirtualScreen = sceneBuffer;
  uint8_t* display = pc::DisplayMemory();
  // Recoloured in place first, since the grab below copies what the display then holds.
  for (uint32_t x = 0; x < 320; ++x)
    for (uint32_t y = 100; y < 200; ++y) display[y * 320 + x] = TitleColourToRamp(display[y * 320 + x]);
  gfx::GrabFromDisplay(0, 100, 319, 199);
  gfx::VirtualScreen = saved_screen;
}

}  // namespace demo
