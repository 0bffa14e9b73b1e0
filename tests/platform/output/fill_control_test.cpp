// The sound queue's fill control against a simulated device: a queue fed
// with 48 kHz samples on the machine's clock and read a buffer at a time at
// the controlled ratio, by a device whose rate is a little off the one it is
// read at (within the band device_rate.h reads at the nominal rate).
#include "platform/output/fill_control.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

struct Case {
  double rate_error;  // of the measured rate, as a fraction
  int frames;         // a callback's
};
// Shown in test names and failures as "RateErrorPlus0p2pc_1024Frames".
std::string CaseName(const Case& c) {
  const long tenths = std::lround(std::abs(c.rate_error) * 1000);
  return std::string("RateError") + (c.rate_error < 0 ? "Minus" : "Plus") + std::to_string(tenths / 10) +
         "p" + std::to_string(tenths % 10) + "pc_" + std::to_string(c.frames) + "Frames";
}
void PrintTo(const Case& c, std::ostream* os) { *os << CaseName(c); }

class FillControlTest : public testing::TestWithParam<Case> {};

TEST_P(FillControlTest, BringsTheFillToItsTargetAndHoldsIt) {
  const auto [rate_error, frames] = GetParam();
  const double in_rate = 48000, out_rate = 48000;
  const double target = 2.0 * frames + out_rate / 50;
  const double period_ns = frames * 1e9 / out_rate;
  // The measured ratio of inputs per device frame, off by rate_error.
  const double base = in_rate / out_rate * (1 + rate_error);
  pc::FillControl control;
  control.fill = target;
  double fill = target, lowest = fill, worst_late = 0;
  for (int i = 0; i < int(900e9 / period_ns); ++i) {
    fill += in_rate * period_ns / 1e9;  // what the ticks handed on meanwhile
    const double ratio = base * pc::ControlFill(control, fill, target, out_rate, i ? period_ns : 0);
    fill -= frames * ratio;
    lowest = std::min(lowest, fill);
    if (i * period_ns > 150e9) worst_late = std::max(worst_late, std::fabs(fill + frames * ratio - target));
  }
  EXPECT_GT(lowest, 0) << "ran dry";
  // Near the target within minutes (the firm correction drains a buffer
  // too many at 0.5 %), at it once the slow trim has taken the error over.
  EXPECT_LT(worst_late, 0.008 * out_rate) << "the fill after 150 s";
  EXPECT_NEAR(control.trim, -rate_error, 0.0005) << "the trim takes the error over";
}

INSTANTIATE_TEST_SUITE_P(Devices, FillControlTest,
                         testing::Values(Case{0.001, 1024}, Case{-0.001, 1024}, Case{0.0005, 512},
                                         Case{-0.001, 16384}, Case{0, 480}, Case{0.001, 480}),
                         [](const auto& p) { return CaseName(p.param); });

}  // namespace
