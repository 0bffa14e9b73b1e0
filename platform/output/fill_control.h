// The device's side of the sound queue (dynamic rate control): the queue is
// read at a ratio of input samples per device frame (device_rate.h)
// trimmed by the queue's fill, with a smooth correction of at most 0.03 %,
// so the device's clock error is absorbed here and never reaches the
// machine. The fill's error, in seconds, drives a proportional correction
// and a slow trim of what the measurement misses, damped critically.
//
// A step in the fill is no clock error: a sound server that holds less or
// more than before (a client with a short buffer joining, a server that
// came back growing its buffer) moves the fill at once by the difference,
// which the correction would take tens of seconds at its limit to work off,
// off pitch all the while. A fill further than a step's reach off its
// target is brought back by dropping or repeating a short run of samples,
// crossfaded (AbsorbStep), and the pitch is left alone.
#pragma once
#include <algorithm>
#include <cmath>

namespace pc {

constexpr double kMaxCorrection = 0.0003;
// 6 ms of fill error make the whole 0.03 %.
constexpr double kCorrectionGain = 0.05;  // per second of fill error
constexpr double kTrimGain = kCorrectionGain * kCorrectionGain / 4;  // per s^2
constexpr double kMaxTrim = 0.02;
// The trim takes the error within kNearS, a step's being taken back.
constexpr double kNearS = 0.010;
// Over several of a server's bursts of requests.
constexpr double kFillSmoothingNs = 1'000'000'000;
// Beyond kStepS (or the reach a device's bursts give, AbsorbStep's
// `reach_s`) off the target, the fill is stepped back to it.
constexpr double kStepS = 0.020;
// kAbsorbMaxS at a time, at most once in kAbsorbEveryNs: a few seams,
// heard less than many small ones.
constexpr double kAbsorbMaxS = 0.020;
constexpr double kAbsorbEveryNs = 250'000'000;
constexpr double kAbsorbForNs = 3 * kFillSmoothingNs;

struct FillControl {
  double fill = 0;  // smoothed, in samples
  double trim = 0;
  double correction = 0;
  double absorb_ns = 0;  // left of the time a step is taken back in
  double absorb_wait_ns = 0;  // until the next may be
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
  c.correction = std::clamp(error * kCorrectionGain, -kMaxCorrection, kMaxCorrection);
  const double near = std::clamp(error, -kNearS, kNearS);
  c.trim = std::clamp(c.trim + near * kTrimGain * dt_ns / 1e9, -kMaxTrim, kMaxTrim);
  c.absorb_ns = std::max(0.0, c.absorb_ns - dt_ns);
  c.absorb_wait_ns = std::max(0.0, c.absorb_wait_ns - dt_ns);
  return (1 + c.trim) * (1 + c.correction);
}

// After ControlFill: the samples to drop (> 0) or repeat (< 0) now, to take
// the fill back to `target` once it is further off than a step's reach
// (kStepS, or reach_s where more); the smoothed fill is moved with them.
// For kAbsorbForNs after, as the smoothed fill catches up with the step,
// what goes beyond half of kNearS is taken back as well.
inline double AbsorbStep(FillControl& c, double target, double rate, double reach_s) {
  const double error = c.fill - target;
  if (std::fabs(error) > std::max(kStepS, reach_s) * rate) c.absorb_ns = kAbsorbForNs;
  const double beyond = std::fabs(error) - kNearS / 2 * rate;
  if (c.absorb_ns <= 0 || beyond <= 0 || c.absorb_wait_ns > 0) return 0;
  c.absorb_wait_ns = kAbsorbEveryNs;
  const double n = std::round(std::min(beyond, kAbsorbMaxS * rate)) * (error < 0 ? -1 : 1);
  c.fill -= n;
  return n;
}

}  // namespace pc
