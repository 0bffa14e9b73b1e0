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
    const double length = (kAttenuationDb - 7.95) / (14.36 * transition);
    half_ = std::max(2, int(std::ceil(length / 2)));
    const double beta = 0.1102 * (kAttenuationDb - 8.7);
    const double i0_beta = BesselI0(beta);
    std::vector<double> table(size_t(2 * half_ * kPhases + 2));
    for (size_t k = 0; k < table.size(); ++k) {
      double x = double(k) / kPhases - half_;  // distance in input samples
      double r = x / half_;
      double window = std::fabs(r) >= 1 ? 0 : BesselI0(beta * std::sqrt(1 - r * r)) / i0_beta;
      double arg = 2 * cutoff * x;
      double sinc = x == 0 ? 1 : std::sin(M_PI * arg) / (M_PI * arg);
      table[k] = 2 * cutoff * sinc * window;
    }
    // By phase (the input instant's fraction, in kPhases steps), the taps in
    // order: coef_[q * taps + k] weighs input whole - half + 1 + k.
    const int taps = 2 * half_;
    coef_.resize(size_t(kPhases + 1) * size_t(taps));
    for (int q = 0; q <= kPhases; ++q)
      for (int k = 0; k < taps; ++k)
        coef_[size_t(q * taps + k)] = float(table[size_t(q + (taps - 1 - k) * kPhases)]);
    // Silence before the input, so that every tap reads history.
    history_.assign(size_t(half_), 0.0f);
    base_ = -half_;
  }

  void Process(const float* in, size_t n, size_t* used, float* out, size_t capacity,
               size_t* made) override {
    if (in) {
      history_.insert(history_.end(), in, in + n);
      total_ += int64_t(n);
    } else if (!ended_) {
      ended_ = true;
      history_.insert(history_.end(), size_t(2 * half_), 0.0f);  // silence after it
    }
    if (used) *used = in ? n : 0;
    const int64_t total = total_;
    size_t count = 0;
    while (count < capacity) {
      const double t = double(next_) * step_;
      const int64_t whole = int64_t(std::floor(t));
      if (ended_ ? t >= double(total) : whole + half_ >= total) break;
      out[count++] = At(t, whole);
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
  float At(double t, int64_t whole) const {
    const double u = (t - double(whole)) * kPhases;
    const int q = std::min(int(u), kPhases - 1);
    const float w = float(u - q);
    const int taps = 2 * half_;
    const float* a = &coef_[size_t(q * taps)];
    const float* b = a + taps;
    const float* x = &history_[size_t(whole - half_ + 1 - base_)];
    float sum = 0;
    for (int k = 0; k < taps; ++k) sum += (a[k] + w * (b[k] - a[k])) * x[k];
    return sum;
  }

  double step_;  // input samples per output sample
  int half_ = 0;
  std::vector<float> coef_;
  std::vector<float> history_;
  int64_t base_ = 0;   // input index of history_[0]
  int64_t total_ = 0;  // inputs taken
  int64_t next_ = 0;  // output index
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<Resampler> MakeSincResampler(double in_rate, double out_rate) {
  return std::make_unique<SincResampler>(in_rate, out_rate);
}

}  // namespace pc
