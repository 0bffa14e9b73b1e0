// The title palette's source: colour stops, blended linearly in between.
//
//   # a comment
//   at INDEX RED GREEN BLUE      (0..255, then three DAC values 0..63)
//
// Stops come in increasing index order, the first at 0 and the last at 255.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace imgdata {

using Palette = std::array<std::array<uint8_t, 3>, 256>;

bool ReadPaletteSource(const std::string& path, Palette& palette, std::string& error);

// The palette as the demo reads it: 256 lines "r g b".
std::string PaletteText(const Palette& palette);

}  // namespace imgdata
