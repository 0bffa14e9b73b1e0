// The rate at which the audio device takes frames, against the host's
// clock: a least-squares line through every callback's time and the frames
// asked for before it. Callbacks come in bursts (45 and 60 ms, or 299 and
// 320 ms, on desktop servers), which a line over seconds averages out where
// a difference over one second is a per cent or two off.
//
// A sound card's clock is within a few hundredths of a per cent of its
// nominal rate, so the queue is read at the nominal rate (the fill's trim
// takes the rest). A device driven by a timer of its own (SDL's disk and
// dummy drivers) runs slower by the time its thread takes: where the line is
// off the nominal rate by more than kNominalBand and by more than its own
// uncertainty (kSureErrors standard errors, from the scatter of the
// callbacks about it) early on, the device is read at the measured rate, until the
// line comes back within half the band (an early line through irregular
// callbacks, SDL's PipeWire driver at 10 ms, can be off by a tenth of a per
// cent). A smaller error is the fill's trim's.
#pragma once
#include <cmath>
#include <cstdint>

namespace pc {

constexpr double kNominalBand = 0.001;
constexpr double kSureErrors = 4;
constexpr double kMaxRateError = 0.25;
// A stream's start fills the server's buffer: the line begins after it, and
// tells nothing before it spans kLineMinS. A server that comes back grows
// its buffer over its first seconds (kRejoinSettleNs). (The server's latency
// as it tells it is too coarse on pipewire-pulse to take from the frames.)
constexpr int64_t kSettleNs = 250'000'000;
constexpr int64_t kRejoinSettleNs = 2'000'000'000;
constexpr double kLineMinS = 1;
// A device off its nominal rate shows it from its first seconds. Later, a
// step in the frames asked for (a server that comes to hold less or more, as
// another client joins) tilts the line by tenths of a per cent for many
// seconds: the line may only take a device off its nominal rate within
// kDecideS of its start (the sound queue draws it anew after a step).
constexpr double kDecideS = 2;

struct DeviceRate {
  int64_t settle_ns = kSettleNs;
  int64_t start_ns = -1;
  int64_t first_ns = -1;
  // Sums over the callbacks of x (s since the first) and y (frames before
  // it, less the nominal rate's: small, so the sums keep their precision).
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
  double measured = 0;  // frames a second
  bool off_nominal = false;
  double ratio = 1;  // input samples per device frame
};

// A callback at host_ns, `played` frames asked for before it.
inline void NoteCallback(DeviceRate& r, int64_t host_ns, double played, double nominal_hz) {
  if (r.start_ns < 0) r.start_ns = host_ns;
  if (host_ns - r.start_ns < r.settle_ns) return;
  if (r.first_ns < 0) r.first_ns = host_ns;
  const double x = double(host_ns - r.first_ns) * 1e-9, y = played - nominal_hz * x;
  r.n += 1, r.sx += x, r.sy += y, r.sxx += x * x, r.sxy += x * y, r.syy += y * y;
  const double cxx = r.sxx - r.sx * r.sx / r.n, cxy = r.sxy - r.sx * r.sy / r.n, cyy = r.syy - r.sy * r.sy / r.n;
  if (r.n < 8 || cxx <= 0 || x < kLineMinS) return;
  const double slope = cxy / cxx;  // off the nominal rate, frames a second
  r.measured = nominal_hz + slope;
  const double scatter = std::fmax(0.0, cyy - slope * cxy) / (r.n - 2);
  const double standard_error = std::sqrt(scatter / cxx);
  const double error = slope / nominal_hz;
  if (std::fabs(error) > kNominalBand && std::fabs(slope) > kSureErrors * standard_error && x < kDecideS)
    r.off_nominal = true;
  if (std::fabs(error) < kNominalBand / 2) r.off_nominal = false;
  r.ratio = r.off_nominal && std::fabs(error) < kMaxRateError ? nominal_hz / r.measured : 1;
}

// The line drawn anew from now (a step in the server's depth, which would
// tilt it), the rate it gave kept until the new one tells.
inline void RestartLine(DeviceRate& r) {
  DeviceRate fresh;
  fresh.measured = r.measured, fresh.off_nominal = r.off_nominal, fresh.ratio = r.ratio;
  r = fresh;
}

}  // namespace pc
