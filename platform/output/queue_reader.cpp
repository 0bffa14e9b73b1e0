/*
 * Steps a fractional position through the queue: its whole part picks four neighbouring samples,
 * its fraction the point between the middle two.
 */
#include "platform/output/queue_reader.h"

#include <cstddef>

namespace pc {
namespace {

// Four-point cubic (Hermite) between y1 and y2.
float Cubic(const float* y, float f) {
  float c1 = 0.5f * (y[2] - y[0]);
  float c2 = y[0] - 2.5f * y[1] + 2.0f * y[2] - 0.5f * y[3];
  float c3 = 0.5f * (y[3] - y[0]) + 1.5f * (y[1] - y[2]);
  return ((c3 * f + c2) * f + c1) * f + y[1];
}

}  // namespace

double ReadQueueAtRatio(const float* s, double pos, double ratio, float* out, int frames) {
  for (int i = 0; i < frames; ++i, pos += ratio) {
    size_t k = size_t(pos);
    // At pos 5.25 k is 5 and samples 4 to 7 are read, which is why pos starts at 1 or more.
    out[i] = Cubic(s + k - 1, float(pos - double(k)));
  }
  return pos;
}

}  // namespace pc
