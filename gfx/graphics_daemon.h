// The graphics daemon: the off-screen VirtualScreen, the image and rectangle
// primitives that draw into it, and the palette uploads.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "support/text.h"

namespace gfx {

// An image record: 16-bit width - 1, 16-bit height - 1 (little-endian), then
// width x height pixels row by row.
using ImageRecord = const uint8_t*;

// 256 entries of (red, green, blue), DAC values 0..63.
using PaletteTable = std::array<uint8_t, 768>;

// The block every primitive draws into: a 64 KB block (65,535 bytes asked
// for), the picture in its first 64,000 bytes. Offsets wrap at 65,536.
extern uint8_t* VirtualScreen;
extern PaletteTable MasterPalette;

constexpr uint32_t kVirtualScreenBytes = 65535;

// Module initialisation: "Graphics-Daemon Error: Insufficient memory." and
// exit code 1 when the block cannot be had.
void GraphicsDaemonInit();

void DrawImageOffset(int16_t x, int16_t y, ImageRecord image, uint8_t colourOffset);
void DrawImageXor(int16_t x, int16_t y, ImageRecord image);
void DrawImageTransparent(int16_t x, int16_t y, ImageRecord image);
// An image's opaque pixels, found once: the pieces of 16 pixels that hold
// any, each at its offset from the image's corner in 320-byte rows, with
// the pixels past its row's end as 0. Made for the sprites' images when
// the sheet is read; an image of more than 320 x 200 pixels gets none.
struct TransparentShape {
  ImageRecord image = nullptr;  // what it was made from
  uint32_t reach = 0;           // bytes from the corner to a piece's last end
  std::vector<uint16_t> offsets;
  std::vector<uint8_t> pixels;  // 16 for each offset
};
TransparentShape MakeTransparentShape(ImageRecord image);
// The same as DrawImageTransparent (x, y, image), a piece at a time when
// the shape was made from that image and every piece lies in the block.
void DrawImageTransparent(int16_t x, int16_t y, ImageRecord image, const TransparentShape& shape);
void GrabFromDisplay(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void FillRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
// buffer: a 64 KB block (display memory, sceneBuffer, VirtualScreen).
void FillRectIn(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer, uint8_t colour);
void FrameRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);

void SetPalette(const PaletteTable& table);
void SetPaletteRange(const PaletteTable& table, uint16_t first, uint16_t count);
void SetPaletteFast(const PaletteTable& table);
void LoadPaletteFile(const support::Str255& name);

}  // namespace gfx
