// The graphics daemon: the off-screen VirtualScreen, the image and rectangle
// primitives that draw into it, and the palette uploads.
#pragma once
#include <array>
#include <cstdint>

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
