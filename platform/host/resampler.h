// Band-limited sample-rate conversion of one channel of floats, from the
// tick rate to the host's rate: natively libsoxr, in the web build (no
// libsoxr there) a windowed-sinc converter of our own.
#pragma once
#include <cstddef>
#include <memory>

namespace pc {

class Resampler {
 public:
  virtual ~Resampler() = default;
  // Takes n input samples (`in` null: the input has ended, play out what is
  // held) and writes at most `capacity` output samples. *used answers how
  // many inputs were taken, *made how many outputs were written; call again
  // with no input while *made == capacity.
  virtual void Process(const float* in, size_t n, size_t* used, float* out, size_t capacity,
                       size_t* made) = 0;
};

// Null when the converter cannot be made (the reason is printed).
std::unique_ptr<Resampler> MakeResampler(double in_rate, double out_rate);

// The windowed-sinc converter, on every build (the web build's, and tested
// natively against libsoxr).
std::unique_ptr<Resampler> MakeSincResampler(double in_rate, double out_rate);

}  // namespace pc
