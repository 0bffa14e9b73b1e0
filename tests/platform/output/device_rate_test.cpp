// The device's rate from its callbacks' times: the bursts of a desktop
// server's requests leave a device at its nominal rate read at exactly that
// rate, and a device driven by a slow timer of its own is read at the rate
// it really takes. Then with the fill control, a bursty device's queue: the
// ratio it is read at stays within 0.01 % of the true one.
#include "platform/output/device_rate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/output/fill_control.h"

namespace {

constexpr double kRate = 48000;

// Callbacks of `pattern` frames in turn, each asked for when the device's
// buffer has drained to one request (bursts), on a device taking
// kRate * (1 + speed) frames a second. Returns the ratios read at, one per
// callback, from `from_s` on.
// At step_s the server comes to hold step_ms more (asks that much later).
std::vector<double> Simulate(std::vector<int> pattern, double speed, double seconds, double from_s,
                        bool with_fill, double step_s = INFINITY, double step_ms = 0) {
  pc::DeviceRate line;
  pc::FillControl control;
  const double device_hz = kRate * (1 + speed);
  const double target = 2.0 * pattern[0] + kRate / 50;
  control.fill = target;
  double fill = target, t = 0, last = 0;
  uint64_t frames = 0;
  std::vector<double> ratios;
  for (size_t i = 0; t < seconds; ++i) {
    const int n = pattern[i % pattern.size()];
    pc::NoteCallback(line, int64_t(t * 1e9), double(frames), kRate);
    fill += kRate * (t - last);
    double ratio = line.ratio;
    if (with_fill) ratio *= pc::ControlFill(control, fill, target, kRate, i ? (t - last) * 1e9 : 0);
    fill -= n * ratio;
    last = t;
    frames += uint64_t(n);
    if (t >= from_s) ratios.push_back(ratio);
    t += n / device_hz;
    if (t >= step_s) t += step_ms / 1000, step_s = INFINITY;
  }
  return ratios;
}

TEST(DeviceRate, BurstsOfANominalDeviceLeaveItAtItsRate) {
  // 45 and 60 ms, 299 and 320 ms, and a joining client's shorter quantum.
  for (const std::vector<int>& pattern : {std::vector<int>{2160, 2880}, std::vector<int>{14352, 15360},
                                          std::vector<int>{2160, 2880, 1024, 1024, 4096}}) {
    for (double ratio : Simulate(pattern, 0.0002, 60, 0, false)) ASSERT_EQ(ratio, 1.0);
  }
}

// A client with a short buffer joining seconds in: the server's depth steps
// by 5-20 ms either way, which tilts the line by tenths of a per cent for
// many seconds; the device stays read at its nominal rate.
TEST(DeviceRate, AStepInTheServersDepthLeavesANominalDeviceAtItsRate) {
  for (double step_ms : {10.0, -10.0, 20.0, -5.0}) {
    for (double step_s : {2.5, 4.5, 12.0}) {
      for (double ratio : Simulate({2160, 2880}, 0, 40, 0, false, step_s, step_ms))
        ASSERT_EQ(ratio, 1.0) << step_ms << " ms at " << step_s << " s";
    }
  }
}

TEST(DeviceRate, ATimerDrivenDeviceIsReadAtTheRateItTakes) {
  for (double speed : {-0.0064, -0.0046, 0.004}) {  // SDL's disk driver: 0.05-0.7 % slow
    std::vector<double> r = Simulate({480}, speed, 30, 10, false);
    EXPECT_NEAR(r.back(), 1 / (1 + speed), 1e-5) << speed;
  }
}

TEST(DeviceRate, WithTheFillABurstyDeviceIsReadSteadily) {
  for (double speed : {0.0, 0.0005, -0.0008}) {
    std::vector<double> r = Simulate({2160, 2880}, speed, 400, 200, true);
    for (double ratio : r) ASSERT_NEAR(ratio, 1 / (1 + speed), 1e-4) << speed;
  }
}

}  // namespace
