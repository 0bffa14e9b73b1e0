#include <soxr.h>

#include <cstdio>

#include "platform/host/resampler.h"

namespace pc {
namespace {

class SoxrResampler : public Resampler {
 public:
  explicit SoxrResampler(soxr_t s) : s_(s) {}
  ~SoxrResampler() override { soxr_delete(s_); }
  void Process(const float* in, size_t n, size_t* used, float* out, size_t capacity,
               size_t* made) override {
    size_t u = 0;
    soxr_process(s_, in, in ? n : 0, in ? &u : nullptr, out, capacity, made);
    if (used) *used = u;
  }

 private:
  soxr_t s_;
};

}  // namespace

std::unique_ptr<Resampler> MakeResampler(double in_rate, double out_rate) {
  // Minimum phase and a 55 % passband keep the delay near 20 ms at 11 kHz;
  // everything above the tick rate's Nyquist is stopped.
  soxr_quality_spec_t q = soxr_quality_spec(SOXR_LQ | SOXR_MINIMUM_PHASE, 0);
  q.precision = 16;
  q.passband_end = 0.55;
  q.stopband_begin = 1.0;
  soxr_runtime_spec_t rt = soxr_runtime_spec(1);
  rt.log2_min_dft_size = 8;
  // The filter's coefficients from a table of at most 16 KB, interpolated
  // between its phases, in place of the default 400 KB one: the same filter
  // within -90 dB, and a quarter cheaper in real time, where each run after
  // a sleep finds the table out of the caches.
  rt.coef_size_kbytes = 16;
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_error_t error = nullptr;
  soxr_t s = soxr_create(in_rate, out_rate, 1, &error, &io, &q, &rt);
  if (error) {
    std::fprintf(stderr, "odemo: sound resampler: %s\n", error);
    return nullptr;
  }
  return std::make_unique<SoxrResampler>(s);
}

}  // namespace pc
