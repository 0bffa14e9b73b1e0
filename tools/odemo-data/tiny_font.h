// A 3 x 5 pixel font for the contact sheet's labels: digits, capitals
// (small letters are drawn as capitals) and a little punctuation.
#pragma once
#include <string>

namespace datatool {

constexpr int kGlyphWidth = 3, kGlyphHeight = 5, kGlyphAdvance = 4;

// Whether pixel (x, y) of the glyph for `c` is set; unknown characters are
// drawn as a box.
bool GlyphPixel(char c, int x, int y);

int TextWidth(const std::string& text);

}  // namespace datatool
