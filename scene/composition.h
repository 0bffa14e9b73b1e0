// Scene composition: a new source picture (tile wallpaper or a field of
// shaded ellipses), a frame table, a palette and fresh fade counters.
#pragma once
#include <cstdint>

namespace demo {

// Paints a new source picture, picks an overlay, fetches a frame table and
// builds the palette; the scene keeps moving while the ellipses are painted.
void NewScene();
// Recolours display rows 100..199 of the title screen onto the palette's
// ramps and takes them as the first source picture.
void GrabTitlePicture();

// The frame table shown for a draw v of Random(9): table 6 is never chosen.
uint16_t TableForDraw(uint32_t v);
// The ramp colour of a title-screen colour.
uint8_t TitleColourToRamp(uint8_t p);

}  // namespace demo
