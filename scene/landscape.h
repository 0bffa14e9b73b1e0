// Shaded ellipses (blobs) drawn into a 320 x 200 byte picture: each one a
// stack of horizontal spans whose colour range widens toward the middle
// row, each span a noisy left-to-right gradient.
#pragma once
#include <cstdint>

namespace demo {

// The picture the module draws into (320 bytes a row, 64 KB block).
extern uint8_t* landscapeTarget;

// Module initialisation: the target is the display memory.
void InitLandscape();

// Row y from x0 to x1 (x1 > x0), colours c0 toward c1 with up to `jitter`
// steps of noise, the colour above c0 shifted right by `shift`. Pixels off
// the picture are skipped but still draw their random number.
void DrawGradientSpan(int16_t x0, int16_t x1, int16_t y, int16_t c0, int16_t c1, int16_t jitter,
                      uint8_t shift);
// The span cx + dxLeft .. cx + dxRight on row cy - dy and, unless dy is 0,
// on row cy + dy; nothing when it lies wholly off the picture's columns.
void DrawSpanPair(int16_t dxLeft, int16_t dxRight, int16_t dy, int16_t cx, int16_t cy, int16_t c0,
                  int16_t c1, int16_t jitter, uint8_t shift);
// An ellipse of vertical semi-axis r and horizontal (6 r) div 5 at (cx, cy),
// shaded within cLow..cHigh.
void DrawShadedEllipse(int16_t cx, int16_t cy, int16_t r, int16_t cLow, int16_t cHigh,
                       int16_t jitter, uint8_t shift);

}  // namespace demo
