// The image sheet "AMBER.IMG": sprite kinds, wing frames, tiles, the title
// logo and the drifter's blocks; and the magnified image draws.
#pragma once
#include <cstdint>

#include "gfx/graphics_daemon.h"

namespace gfx {

extern ImageRecord KindImages[36];
extern ImageRecord WingImages[3];
extern ImageRecord TileImages[5];
// The opaque pieces of KindImages and WingImages, made as the sheet is read.
extern TransparentShape KindShapes[36];
extern TransparentShape WingShapes[3];
extern ImageRecord TitleLogo;
// Entry 0: the 3,300-byte scratch block; 1..12 from the sheet.
extern uint8_t* DrifterBlocks[13];
constexpr uint32_t kDrifterScratchBytes = 3300;

// No image loaded yet.
void ImageSheetInit();
void LoadImageSheet();
void DrawImage2x(int16_t x, int16_t y, ImageRecord image, uint8_t colourOffset);
void DrawImage4x(int16_t x, int16_t y, ImageRecord image, uint8_t colourOffset);

}  // namespace gfx
