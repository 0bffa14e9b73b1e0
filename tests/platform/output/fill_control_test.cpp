// The sound queue's fill control against a simulated device: a queue fed
// with 48 kHz samples on the machine's clock and read a buffer at a time at
// the controlled ratio, by a device whose rate is a little off the one it is
// read at (within the band device_rate.h reads at the nominal rate), and
// whose server may come to hold less or more at once (a step in the fill),
// which the queue takes back by dropping or repeating samples.
#include "platform/output/fill_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000;

struct Outcome {
  double lowest = INFINITY;  // fill after a read
  double worst_late = 0;     // |fill - target| from late_s on
  double worst_speed = 0;    // |ratio - true ratio| from speed_from_s on
  double absorbed = 0;       // samples dropped (+) and repeated (-)
  int absorbs = 0;           // callbacks that did
  int late_absorbs = 0;      // from late_s on
  pc::FillControl control;
};

// Callbacks of `pattern` frames in turn, each a period of its own length
// after the one before (a server's bursts where the pattern is uneven), on
// a device read at a ratio off by rate_error; at step_s the server holds
// `step` samples less (more where negative), which the queue then holds
// instead.
Outcome Simulate(std::vector<int> pattern, double rate_error, double seconds, double step_s, double step,
             double late_s, double speed_from_s = 0) {
  const double target = 2.0 * pattern[0] + kRate / 50, base = 1 + rate_error;
  const double reach_s = 0.5 * pattern[0] / kRate;
  Outcome r;
  r.control.fill = target;
  double fill = target, t = 0;
  bool stepped = false;
  for (size_t i = 0; t < seconds; ++i) {
    const int frames = pattern[i % pattern.size()];
    const double period = frames / kRate;
    if (!stepped && t >= step_s) fill += step, stepped = true;
    const double factor = pc::ControlFill(r.control, fill, target, kRate, i ? period * 1e9 : 0);
    const double n = pc::AbsorbStep(r.control, target, kRate, reach_s);
    fill -= n;
    r.absorbed += n;
    r.absorbs += n != 0;
    r.late_absorbs += n != 0 && t >= late_s;
    const double ratio = base * factor;
    if (t >= speed_from_s) r.worst_speed = std::max(r.worst_speed, std::fabs(ratio - 1));
    fill -= frames * ratio;
    r.lowest = std::min(r.lowest, fill);
    if (t >= late_s) r.worst_late = std::max(r.worst_late, std::fabs(fill + frames * ratio - target));
    t += period;
    fill += kRate * period;  // what the ticks hand on meanwhile
  }
  return r;
}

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
  const Outcome r = Simulate({frames}, rate_error, 900, INFINITY, 0, 300);
  EXPECT_GT(r.lowest, 0) << "ran dry";
  // Near the target within minutes (the bounded correction lets a rate
  // error move the fill until the slow trim has it, a step or two taken
  // back meanwhile), at it once the trim has taken the error over.
  EXPECT_LT(r.worst_late, 0.008 * kRate) << "the fill after 300 s";
  EXPECT_NEAR(r.control.trim, -rate_error, 0.0005) << "the trim takes the error over";
  // A rate error beyond the correction's bound is taken back in steps only
  // until the trim has it (at 0.1 %, some 140 callbacks' worth over the
  // first two or three minutes).
  EXPECT_EQ(r.late_absorbs, 0) << "a rate error is the trim's, not a run of steps";
}

INSTANTIATE_TEST_SUITE_P(Devices, FillControlTest,
                         testing::Values(Case{0.001, 1024}, Case{-0.001, 1024}, Case{0.0005, 512},
                                         Case{-0.001, 16384}, Case{0, 480}, Case{0.001, 480}),
                         [](const auto& p) { return CaseName(p.param); });

// A server that comes to hold 45 ms less (a client with a short buffer
// joins) or more (a server that came back grows its buffer; 25 ms at 10 ms,
// where the queue holds 40), through a
// server's bursts (45 and 60 ms, or 10 ms callbacks): the pitch stays
// within the correction's bound throughout, the step is taken back by
// samples dropped or repeated, the fill is back near its target within
// seconds and never runs dry. A step within a step's reach is the
// correction's alone, and the bursts alone take nothing.
TEST(FillControl, AStepInTheServersDepthLeavesThePitchAlone) {
  struct Step {
    std::vector<int> pattern;
    double step_ms;
    bool taken_back;
  };
  for (const Step& s : {Step{{2160, 2880}, 45, true}, Step{{2160, 2880}, -45, true}, Step{{480}, 45, true},
                        Step{{480}, -25, true}, Step{{480}, 15, false}, Step{{2160, 2880}, 0, false}}) {
    const double step = s.step_ms * kRate / 1000;
    const Outcome r = Simulate(s.pattern, 0, 120, 20, step, 30, 5);
    const std::string what = std::to_string(s.pattern[0]) + " frames, a " + std::to_string(s.step_ms) + " ms step";
    // 0.03 %, the correction's bound, and a little of the slow trim's.
    EXPECT_LE(r.worst_speed, 0.0003 + 0.0002) << what;
    EXPECT_GT(r.lowest, 0) << what << ": ran dry";
    if (s.taken_back) {
      EXPECT_NEAR(r.absorbed, step, pc::kNearS * kRate) << what << ": taken back";
      EXPECT_LT(r.worst_late, (pc::kNearS + s.pattern[0] / kRate) * kRate) << what << ": the fill from 10 s after";
    } else {
      EXPECT_EQ(r.absorbs, 0) << what;
    }
  }
}

}  // namespace
