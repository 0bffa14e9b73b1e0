// The web build's windowed-sinc resampler against libsoxr's (the native
// build's): the same tones come out at the same levels, the images above
// the tick rate's Nyquist are stopped, and its output is the input's value
// at each output instant.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/host/resampler.h"

namespace {

std::vector<float> Convert(pc::Resampler& r, const std::vector<float>& in) {
  std::vector<float> out, buf(4096);
  size_t made = 0;
  for (size_t offset = 0, used = 0; offset < in.size(); offset += used) {
    r.Process(in.data() + offset, std::min<size_t>(1000, in.size() - offset), &used, buf.data(),
              buf.size(), &made);
    out.insert(out.end(), buf.begin(), buf.begin() + long(made));
  }
  do {  // what the converter still holds
    r.Process(nullptr, 0, nullptr, buf.data(), buf.size(), &made);
    out.insert(out.end(), buf.begin(), buf.begin() + long(made));
  } while (made > 0);
  return out;
}

// Amplitude of frequency f (Hz) in x at `rate`, over samples [from, to),
// through a Hann window (so the other tones do not leak into it).
double Level(const std::vector<float>& x, double rate, double f, size_t from, size_t to) {
  double re = 0, im = 0, weight = 0;
  for (size_t i = from; i < to; ++i) {
    double a = 2 * M_PI * f * double(i) / rate;
    double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i - from) / double(to - from));
    re += w * x[i] * std::cos(a);
    im += w * x[i] * std::sin(a);
    weight += w;
  }
  return 2 * std::hypot(re, im) / weight;
}

struct Case {
  double in_rate, out_rate;
};
// Shown in test names and failures as "From11048Hz_To48000Hz" (whole hertz).
std::string CaseName(const Case& c) {
  return "From" + std::to_string(std::lround(c.in_rate)) + "Hz_To" + std::to_string(std::lround(c.out_rate)) + "Hz";
}
void PrintTo(const Case& c, std::ostream* os) { *os << CaseName(c); }

class ResamplerTest : public testing::TestWithParam<Case> {};

TEST_P(ResamplerTest, SameLevelsAsLibsoxrAndImagesStopped) {
  const auto [in_rate, out_rate] = GetParam();
  // Tones across the passband (to 55 % of the tick rate's Nyquist).
  const double tones[] = {0.05 * in_rate, 0.13 * in_rate, 0.27 * in_rate};
  std::vector<float> in(size_t(in_rate * 2));
  for (size_t i = 0; i < in.size(); ++i) {
    double v = 0;
    for (double f : tones) v += 0.25 * std::sin(2 * M_PI * f * double(i) / in_rate);
    in[i] = float(v);
  }
  auto sinc = pc::MakeSincResampler(in_rate, out_rate);
  auto soxr = pc::MakeResampler(in_rate, out_rate);
  ASSERT_TRUE(sinc && soxr);
  std::vector<float> ours = Convert(*sinc, in), theirs = Convert(*soxr, in);
  // Both keep time: as many outputs as the inputs' length asks.
  const double expected = double(in.size()) * out_rate / in_rate;
  EXPECT_NEAR(double(ours.size()), expected, 2);
  EXPECT_NEAR(double(theirs.size()), expected, out_rate * 0.01);
  // A steady stretch in the middle, a whole number of cycles long enough.
  const size_t from = size_t(out_rate * 0.5), to = size_t(out_rate * 1.5);
  for (double f : tones) {
    double a = Level(ours, out_rate, f, from, to), b = Level(theirs, out_rate, f, from, to);
    EXPECT_NEAR(20 * std::log10(a / b), 0, 0.05) << f << " Hz";
    EXPECT_NEAR(a, 0.25, 0.005) << f << " Hz";
    // The images the tick rate makes of it, mirrored about its multiples.
    for (double image : {in_rate - f, in_rate + f}) {
      if (image >= out_rate / 2) continue;
      EXPECT_LT(Level(ours, out_rate, image, from, to), 0.25 * 1e-4) << image << " Hz";
      EXPECT_LT(Level(theirs, out_rate, image, from, to), 0.25 * 1e-3) << image << " Hz";
    }
  }
}

TEST_P(ResamplerTest, OutputIsTheInputAtEachOutputInstant) {
  const auto [in_rate, out_rate] = GetParam();
  const double f = 0.1 * in_rate;
  std::vector<float> in(static_cast<size_t>(in_rate));
  for (size_t i = 0; i < in.size(); ++i) in[i] = float(0.5 * std::sin(2 * M_PI * f * double(i) / in_rate));
  auto sinc = pc::MakeSincResampler(in_rate, out_rate);
  std::vector<float> out = Convert(*sinc, in);
  double worst = 0;
  for (size_t j = size_t(out_rate * 0.1); j < size_t(out_rate * 0.9); ++j)
    worst = std::max(worst, std::fabs(out[j] - 0.5 * std::sin(2 * M_PI * f * double(j) / out_rate)));
  EXPECT_LT(worst, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Rates, ResamplerTest,
                         testing::Values(Case{4000, 48000}, Case{1193181.0 / 108, 48000},
                                         Case{1193181.0 / 75, 44100}),
                         [](const auto& p) { return CaseName(p.param); });

}  // namespace
