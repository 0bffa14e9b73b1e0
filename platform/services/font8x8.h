// The program's own 8 x 8 font for code page 437: the printable ASCII
// characters, the three shades (176..178) and the block characters
// (219..223). Characters without a glyph are blank.
#pragma once
#include <array>
#include <cstdint>

namespace pc {

using Glyph8x8 = std::array<uint8_t, 8>;  // rows top to bottom, bit 7 leftmost

const Glyph8x8& Font8x8Glyph(uint8_t ch);

}  // namespace pc
