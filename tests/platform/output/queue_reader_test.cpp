// How faithfully the sound device's reader plays its queue: a sine read at
// ratios off one (the device's clock a little fast or slow, and far off)
// against the sine itself at the positions read.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/output/queue_reader.h"

namespace {

TEST(QueueReader, ASineReadAtAnyRatioIsTheSineAtThosePositions) {
  struct Case {
    double hz;
    double min_snr_db;  // what a four-point cubic gives, with a margin
  };
  const Case kCases[] = {{200, 120}, {2000, 70}, {6000, 40}};
  constexpr double kRate = 48000;
  constexpr int kFrames = 4000;
  for (const Case& c : kCases) {
    std::vector<float> queue(8000);
    for (size_t n = 0; n < queue.size(); ++n) queue[n] = float(std::sin(2 * M_PI * c.hz * double(n) / kRate));
    for (double ratio : {0.75, 0.9991, 1.0, 1.0007, 1.3}) {
      SCOPED_TRACE(testing::Message() << c.hz << " Hz at ratio " << ratio);
      const double start = 1.37;
      std::vector<float> out(kFrames);
      const double end = pc::ReadQueueAtRatio(queue.data(), start, ratio, out.data(), kFrames);
      EXPECT_NEAR(end, start + kFrames * ratio, 1e-9);
      double signal = 0, noise = 0;
      for (int i = 0; i < kFrames; ++i) {
        const double ideal = std::sin(2 * M_PI * c.hz * (start + i * ratio) / kRate);
        signal += ideal * ideal;
        noise += (out[size_t(i)] - ideal) * (out[size_t(i)] - ideal);
      }
      const double snr_db = 10 * std::log10(signal / noise);
      EXPECT_GE(snr_db, c.min_snr_db);
    }
  }
}

}  // namespace
