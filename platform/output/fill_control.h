// The device's side of the sound queue (dynamic rate control): the queue is
// read at a ratio of input samples per device frame (device_rate.h)
// trimmed by the queue's fill, with a smooth correction
// of at most 0.5 %, so the device's clock error is absorbed here and never
// reaches the machine. The fill's error, in seconds, drives a
// proportional correction and a slow trim of what the measurement misses,
// damped critically.
#pragma once
#include <algorithm>
#include <cmath>

namespace pc {

constexpr double kMaxCorrection = 0.005;
// Gentle near the target, where a desktop server's queue stays (20 ms of
// fill error make 0.1 %), firmer beyond kNearS (a device that starts far
// off its nominal rate, until measured).
constexpr double kCorrectionGain = 0.05;  // per second of fill error
constexpr double kNearS = 0.010;
constexpr double kFarGain = 0.25;
constexpr double kTrimGain = kCorrectionGain * kCorrectionGain / 4;  // per s^2
constexpr double kMaxTrim = 0.02;
// Over several of a server's bursts of requests.
constexpr double kFillSmoothingNs = 1'000'000'000;

struct FillControl {
  double fill = 0;  // smoothed, in samples
  double trim = 0;
  double correction = 0;
};

// A callback found `measured` samples queued, dt_ns after the one before
// (0 for the first): the factor on the measured ratio that keeps the fill at
// `target` for a device of `rate` frames a second.
// The fill alone, smoothed (while it settles after a start); 1.
inline double NoteFill(FillControl& c, double measured, double dt_ns) {
  c.fill += (measured - c.fill) * std::min(1.0, dt_ns / kFillSmoothingNs);
  return 1;
}

inline double ControlFill(FillControl& c, double measured, double target, double rate, double dt_ns) {
  NoteFill(c, measured, dt_ns);
  const double error = (c.fill - target) / rate;  // seconds
  const double far = std::max(0.0, std::fabs(error) - kNearS) * (error < 0 ? -1 : 1);
  c.correction = std::clamp(error * kCorrectionGain + far * kFarGain, -kMaxCorrection, kMaxCorrection);
  // The trim takes the error near the target only: a far one is the firm
  // correction's, which it would otherwise wind up far past.
  const double near = std::clamp(error, -kNearS, kNearS);
  c.trim = std::clamp(c.trim + near * kTrimGain * dt_ns / 1e9, -kMaxTrim, kMaxTrim);
  return (1 + c.trim) * (1 + c.correction);
}

}  // namespace pc
