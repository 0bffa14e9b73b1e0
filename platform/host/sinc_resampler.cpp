// A windowed-sinc converter: every output sample is the input's band-limited
// value at its own instant, read through a Kaiser-windowed sinc from a table.
// It keeps the libsoxr set-up's band: flat to 55 % of the lower rate's
// Nyquist, 96 dB down from its Nyquist on. The filter is linear phase and
// centred, so output sample j is the input at time j * in / out.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/host/resampler.h"

namespace pc {
namespace {

constexpr double kPassbandEnd = 0.55;   // of the lower rate's Nyquist
constexpr double kStopbandBegin = 1.0;
constexpr double kAttenuationDb = 96;
constexpr int kPhases = 512;            // table entries per input sample

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

class SincResampler : public Resampler {
 public:
  SincResampler(double in_rate, double out_rate) : step_(in_rate / out_rate) {
    // Frequencies in cycles per input sample.
    const double scale = std::min(1.0, out_rate / in_rate);
    const double cutoff = 0.25 * (kPassbandEnd + kStopbandBegin) * scale;
    const double transition = 0.5 * (kStopbandBegin - kPassbandEnd) * scale;
    const double taps = (kAttenuationDb - 7.95) / (14.36 * transition);
    half_ = std::max(2, int(std::ceil(taps / 2)));
    const double beta = 0.1102 * (kAttenuationDb - 8.7);
    const double i0_beta = BesselI0(beta);
    table_.resize(size_t(2 * half_ * kPhases + 2));
    for (size_t k = 0; k < table_.size(); ++k) {
      double x = double(k) / kPhases - half_;  // distance in input samples
      double r = x / half_;
      double window = std::fabs(r) >= 1 ? 0 : BesselI0(beta * std::sqrt(1 - r * r)) / i0_beta;
      double arg = 2 * cutoff * x;
      double sinc = x == 0 ? 1 : std::sin(M_PI * arg) / (M_PI * arg);
      table_[k] = float(2 * cutoff * sinc * window);
    }
  }

  void Process(const float* in, size_t n, size_t* used, float* out, size_t capacity,
               size_t* made) override {
    if (in) {
      history_.insert(history_.end(), in, in + n);
    } else {
      ended_ = true;
    }
    if (used) *used = in ? n : 0;
    const int64_t total = base_ + int64_t(history_.size());
    size_t count = 0;
    while (count < capacity) {
      const double t = double(next_) * step_;
      const int64_t whole = int64_t(std::floor(t));
      if (ended_ ? t >= double(total) : whole + half_ >= total) break;
      out[count++] = At(t, whole, total);
      ++next_;
    }
    *made = count;
    // Inputs no later output reaches.
    const int64_t keep_from = int64_t(std::floor(double(next_) * step_)) - half_;
    if (keep_from > base_) {
      size_t drop = size_t(std::min<int64_t>(keep_from - base_, int64_t(history_.size())));
      history_.erase(history_.begin(), history_.begin() + long(drop));
      base_ += int64_t(drop);
    }
  }

 private:
  float At(double t, int64_t whole, int64_t total) const {
    const double frac = t - double(whole);
    double sum = 0;
    for (int k = 0; k < 2 * half_; ++k) {
      const int64_t i = whole - half_ + 1 + k;
      if (i < 0 || i < base_ || i >= total) continue;  // before the start, after the end: 0
      const double pos = (frac + half_ - 1 - k + half_) * kPhases;
      const size_t p = size_t(pos);
      const double w = pos - double(p);
      const double h = table_[p] + w * (table_[p + 1] - table_[p]);
      sum += h * history_[size_t(i - base_)];
    }
    return float(sum);
  }

  double step_;  // input samples per output sample
  int half_ = 0;
  std::vector<float> table_;
  std::vector<float> history_;
  int64_t base_ = 0;  // input index of history_[0]
  int64_t next_ = 0;  // output index
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<Resampler> MakeSincResampler(double in_rate, double out_rate) {
  return std::make_unique<SincResampler>(in_rate, out_rate);
}

}  // namespace pc
