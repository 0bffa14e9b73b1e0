#include "scene/drifter.h"

#include <cstring>

#include "gfx/daemon.h"
#include "gfx/image_sheet.h"
#include "platform/services/runtime.h"
#include "scene/demo_state.h"

namespace demo {

int16_t drifterRow;
support::Real6 drifterPhase;

void DrifterInit() {
  drifterRow = -19;
  drifterPhase = support::Real6();
}

namespace {

constexpr int kBlockSide = 40;
constexpr uint16_t kPaintBlack = 32000;  // lens cell painted with colour 0

inline uint16_t Word(const uint8_t* p, size_t index) {
  return uint16_t(p[2 * index] | (p[2 * index + 1] << 8));
}

// Kind 3: the undistorted source picture at the block's place, wrapping
// from the picture's bottom back to its top.
void DrawWindow(uint8_t* screen, uint16_t dest, int16_t x, int16_t y) {
  uint16_t src = uint16_t(((y % 100) + 100) * 320 + x);
  for (int r = 0; r < kBlockSide; ++r) {
    if (src > 63999) src = uint16_t(src - 32000);
    for (int c = 0; c < kBlockSide; ++c)
      screen[uint16_t(dest + c)] = sceneBuffer[uint16_t(src + c)];
    src = uint16_t(src + 320);
    dest = uint16_t(dest + 320);
  }
}

// Kinds 4 and 5: each cell takes the screen byte at an absolute offset
// (0 keeps the cell).
void DrawResample(uint8_t* screen, uint16_t dest, const uint8_t* table, int rows) {
  size_t i = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kBlockSide; ++c, ++i) {
      uint16_t w = Word(table, i);
      if (w != 0) screen[uint16_t(dest + c)] = screen[w];
    }
    dest = uint16_t(dest + 320);
  }
}

// Kinds 6..12: each cell shows the pixel at its own offset plus a stored
// displacement, all sampled before any cell is written.
void DrawLens(uint8_t* screen, uint16_t dest, const uint8_t* table) {
  uint8_t* scratch = gfx::DrifterBlocks[0];
  std::memcpy(scratch, table, 2 * kBlockSide * kBlockSide);
  uint16_t d = dest;
  size_t i = 0;
  for (int r = 0; r < kBlockSide; ++r) {
    for (int c = 0; c < kBlockSide; ++c, ++i) {
      uint16_t w = Word(scratch, i);
      if (w == kPaintBlack) {
        scratch[2 * i] = 0;
        scratch[2 * i + 1] = 0;
      } else {
        scratch[2 * i] = screen[uint16_t(d + c + w)];
      }
    }
    d = uint16_t(d + 320);
  }
  d = dest;
  i = 0;
  for (int r = 0; r < kBlockSide; ++r) {
    for (int c = 0; c < kBlockSide; ++c, ++i) screen[uint16_t(d + c)] = scratch[2 * i];
    d = uint16_t(d + 320);
  }
}

}  // namespace

void StartDrifter() {
  drifterPhase = support::Real6(support::Ext80(int32_t(pc::Random(1280))) / 4);
  drifterRow = -19;
  drifterKind = int16_t(pc::Random(12) + 1);
}

void StepDrifter() {
  if (drifterKind <= 0) {
    if (pc::Random(450) == 0) StartDrifter();
    return;
  }
  drifterPhase = support::Real6(drifterPhase.value() + 1);
  ++drifterRow;
  const int16_t x =
      int16_t(support::RoundEven(support::Sin(drifterPhase.value() / 40 * support::kPi) * 100) + 140);
  if (drifterRow > 179) {
    drifterKind = 0;
    return;
  }
  const int16_t y = drifterRow;
  uint8_t* screen = gfx::VirtualScreen;
  // Rows above the screen wrap to the end of the 64 KB block, which is
  // never shown.
  const uint16_t dest = uint16_t(y * 320 + x);
  if (drifterKind == 3) {
    DrawWindow(screen, dest, x, y);
    return;
  }
  if (drifterKind > 12 || !gfx::DrifterBlocks[drifterKind]) return;
  const uint8_t* block = gfx::DrifterBlocks[drifterKind];
  switch (drifterKind) {
    case 1:
    case 2:
      gfx::DrawImageXor(x, y, block);
      break;
    case 4:
      DrawResample(screen, dest, block, 25);
      break;
    case 5:
      DrawResample(screen, dest, block, 40);
      break;
    default:  // 6..12
      DrawLens(screen, dest, block);
      break;
  }
}

}  // namespace demo
