// The output's DC removed as a card's output capacitor would: a one-pole
// high-pass at kDcCutoffHz, then clipped to -1..1.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>

namespace pc {

constexpr double kDcCutoffHz = 20;

struct DcBlocker {
  float r = 0;  // the pole, for the output rate
  float x = 0, y = 0;  // the latest input and output
};

inline void SetDcRate(DcBlocker& f, int rate_hz) {
  f.r = float(std::exp(-2.0 * M_PI * kDcCutoffHz / rate_hz));
}

inline void BlockDc(DcBlocker& f, const float* in, float* out, size_t n) {
  float dc_x = f.x, dc_y = f.y;
  const float r = f.r;
  for (size_t i = 0; i < n; ++i) {
    float y = in[i] - dc_x + r * dc_y;
    if (std::fabs(y) < 1e-20f) y = 0;  // no denormals in long silences
    dc_x = in[i];
    dc_y = y;
    out[i] = std::clamp(y, -1.0f, 1.0f);
  }
  f.x = dc_x;
  f.y = dc_y;
}

}  // namespace pc
