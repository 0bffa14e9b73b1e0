/*
 * MakeResampler hands both rates straight to the windowed-sinc converter.
 */
#include "platform/host/resampler.h"

namespace pc {

std::unique_ptr<Resampler> MakeResampler(double in_rate, double out_rate) {
  return MakeSincResampler(in_rate, out_rate);
}

}  // namespace pc
