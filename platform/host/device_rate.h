// The rate at which the audio device takes frames, against the host's
// clock: a least-squares line through every callback's time and the frames
// asked for before it. Callbacks come in bursts (45 and 60 ms, or 299 and
// 320 ms, on desktop servers), which a line over seconds averages out where
// a difference over one second is a per cent or two off.
//
// A sound card's clock is within a few hundredths of a per cent of its
// nominal rate, well inside what the line can tell from a few seconds of
// bursts, so the queue is read at the nominal rate (the fill's trim takes
// the rest). A device driven by a timer of its own (SDL's disk and dummy
// drivers) runs slower by the time its thread takes: one that the line
// finds further off than kNominalBand is read at the measured rate.
#pragma once
#include <cmath>
#include <cstdint>

namespace pc {

constexpr double kNominalBand = 0.001;
constexpr double kRateLineMinS = 4;  // the line's first use
constexpr double kMaxRateError = 0.25;

struct DeviceRate {
  int64_t first_ns = -1;
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  double measured = 0;  // frames a second, once the line spans kRateLineMinS
  bool off_nominal = false;
  double ratio = 1;  // input samples per device frame
};

// A callback at host_ns, frames_before asked for before it.
inline void NoteCallback(DeviceRate& r, int64_t host_ns, uint64_t frames_before, double nominal_hz) {
  if (r.first_ns < 0) r.first_ns = host_ns;
  const double x = double(host_ns - r.first_ns) * 1e-9, y = double(frames_before);
  r.n += 1, r.sx += x, r.sy += y, r.sxx += x * x, r.sxy += x * y;
  const double den = r.n * r.sxx - r.sx * r.sx;
  if (x < kRateLineMinS || den <= 0) return;
  r.measured = (r.n * r.sxy - r.sx * r.sy) / den;
  const double error = r.measured / nominal_hz - 1;
  if (std::fabs(error) > kNominalBand) r.off_nominal = true;
  if (r.off_nominal && std::fabs(error) < kMaxRateError) r.ratio = nominal_hz / r.measured;
}

}  // namespace pc
