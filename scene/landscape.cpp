/*
 * Paints shaded ellipses: a midpoint walk along a quarter of the outline gives a half width for
 * each row, mirrored about both axes into spans, and each span becomes a noisy gradient. Drawing
 * goes through landscapeTarget, so InitLandscape must run, or the pointer be set, first. Clipping
 * happens in the spans, so the centre may lie off the picture.
 */
#include "scene/landscape.h"

#include "platform/devices/memory.h"
#include "platform/services/runtime.h"
#include "support/real6.h"

namespace demo {

uint8_t* landscapeTarget = nullptr;

namespace {
using support::Real6;
using support::Trunc;
}  // namespace

void InitLandscape() { landscapeTarget = pc::DisplayMemory(); }

void DrawGradientSpan(int16_t x0, int16_t x1, int16_t y, int16_t c0, int16_t c1, int16_t jitter,
                      uint8_t shift) {
  const int32_t j = int32_t(jitter) * 4096;
  const int32_t f0 = int32_t(c0) * 4096;
  const int32_t f1 = int32_t(c1) * 4096;
  // Colours are fixed point with 12 fraction bits. A one-pixel span has no
  // slope (the callers never ask for one).
  int32_t step = 0;
  if (x1 != x0) step = Trunc((Real6(f1 - f0) / Real6(int32_t(x1) - x0)).value());
  // Unsigned, so sums wrap; bits 12..27 read as int16_t restore a negative colour.
  uint32_t acc = uint32_t(f0);
  const bool row_visible = y >= 0 && y <= 199;
  for (int32_t x = x0; x <= x1; ++x) {
    uint32_t noise = pc::Random(uint32_t(j + 1));
    int16_t v = int16_t(uint16_t((acc + noise) >> 12));
    if (v > c1) v = c1;
    if (row_visible && x >= 0 && x <= 319) {
      // With c0 40, v 60 and shift 1 the pixel is 40 + 10 = 50.
      uint16_t above = uint16_t(uint16_t(v - c0) >> shift);
      landscapeTarget[uint32_t(y) * 320 + uint32_t(x)] = uint8_t(c0 + above);
    }
    acc += uint32_t(step);
  }
}

void DrawSpanPair(int16_t dxLeft, int16_t dxRight, int16_t dy, int16_t cx, int16_t cy, int16_t c0,
                  int16_t c1, int16_t jitter, uint8_t shift) {
  const int16_t x_left = int16_t(cx + dxLeft);
  const int16_t x_right = int16_t(cx + dxRight);
  // A partly visible span passes on whole, so its gradient keeps the full width's slope.
  if (x_right < 0 || x_left > 319 || x_left > x_right) return;
  DrawGradientSpan(x_left, x_right, int16_t(cy - dy), c0, c1, jitter, shift);
  if (dy != 0) DrawGradientSpan(x_left, x_right, int16_t(cy + dy), c0, c1, jitter, shift);
}

void DrawShadedEllipse(int16_t cx, int16_t cy, int16_t r, int16_t cLow, int16_t cHigh,
                       int16_t jitter, uint8_t shift) {
  const int32_t a = Trunc((Real6(6 * int32_t(r)) / Real6(5)).value());
  const int32_t a2 = a * a;
  const int32_t b = r;
  const int32_t b2 = b * b;
  int16_t x = 0;
  int16_t y = r;
  int32_t d = Trunc((Real6(a2) / Real6(4) + Real6(b2 - a2 * b)).value());
  // px and py track 2 b2 x and 2 a2 y by addition alone.
  int32_t px = 0;
  int32_t py = 2 * a2 * b;
  int16_t c_lo = int16_t((cLow + cHigh) / 2);
  int16_t c_hi = c_lo;
  int16_t spread = 6;

  // The outline is shallow here: x moves every turn, and a span is drawn just when y drops.
  while (px < py) {
    if (d > 0) {
      --y;
      py -= 2 * a2;
      d -= py;
      // From a middle of 50 the ranges go 44..56, 41..59, 40..60.
      if (c_lo > cLow) c_lo = int16_t(c_lo - spread);
      if (c_hi < cHigh) c_hi = int16_t(c_hi + spread);
      if (spread > 1) spread = int16_t(spread / 2);
      DrawSpanPair(int16_t(-x), x, y, cx, cy, c_lo, c_hi, jitter, shift);
    }
    ++x;
    px += 2 * b2;
    d += b2 + px;
  }

  // The steep part steps y every turn, so the test point moves from (x + 1, y - 1/2) to (x + 1/2,
  // y - 1).
  d += Trunc(((Real6(3 * (a2 - b2)) / Real6(2) - Real6(px + py)) / Real6(2)).value());
  while (y > 0) {
    if (d < 0) {
      ++x;
      px += 2 * b2;
      d += px;
    }
    --y;
    if (c_lo > cLow) --c_lo;
    if (c_hi < cHigh) ++c_hi;
    DrawSpanPair(int16_t(-x), x, y, cx, cy, c_lo, c_hi, jitter, shift);
    py -= 2 * a2;
    d += a2 - py;
  }
}

}  // namespace demo
