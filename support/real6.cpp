#include "support/real6.h"

#include <cfenv>
#include <cmath>

namespace support {
namespace {

constexpr int kMantissaBits = 39;  // stored bits after the hidden one

}  // namespace

Real6::Real6(long double v) {
  if (v == 0 || std::isnan(v)) {
    value_ = 0;
    return;
  }
  int exp;
  long double frac = std::frexp(v, &exp);  // |frac| in [0.5, 1)
  // 40 significant bits: scale so that the integer part holds them.
  long double scaled = std::ldexp(frac, kMantissaBits + 1);
  long double rounded = std::nearbyint(scaled);  // ties to even
  long double r = std::ldexp(rounded, exp - (kMantissaBits + 1));
  // Exponent byte e = exp + 128 for frac in [0.5, 1): range 1..255.
  int e;
  std::frexp(r, &e);
  int byte = e + 128;
  if (byte < 1) {
    value_ = 0;
  } else if (byte > 255) {
    long double max = std::ldexp(std::ldexp(1.0L, kMantissaBits + 1) - 1, 255 - 128 - (kMantissaBits + 1));
    value_ = v < 0 ? -max : max;
  } else {
    value_ = r;
  }
}

std::array<uint8_t, 6> Real6::bytes() const {
  std::array<uint8_t, 6> b{};
  if (value_ == 0) return b;
  int exp;
  long double frac = std::frexp(std::fabs(value_), &exp);  // [0.5, 1)
  b[0] = uint8_t(exp + 128);
  // frac * 2^40 = 2^39 + m
  uint64_t m = uint64_t(std::ldexp(frac, kMantissaBits + 1)) - (uint64_t(1) << kMantissaBits);
  for (int i = 1; i <= 5; ++i) {
    b[i] = uint8_t(m & 0xFF);
    m >>= 8;
  }
  if (value_ < 0) b[5] |= 0x80;
  return b;
}

Real6 Real6::FromBytes(const uint8_t* b) {
  Real6 r;
  if (b[0] == 0) return r;
  uint64_t m = 0;
  for (int i = 5; i >= 1; --i) m = (m << 8) | (i == 5 ? (b[i] & 0x7F) : b[i]);
  long double v = std::ldexp(static_cast<long double>((uint64_t(1) << kMantissaBits) | m),
                             int(b[0]) - 129 - kMantissaBits);
  r.value_ = (b[5] & 0x80) ? -v : v;
  return r;
}

int32_t RoundEven(long double x) { return int32_t(std::nearbyint(x)); }

int32_t RoundAway(long double x) { return int32_t(std::round(x)); }

int32_t Trunc(long double x) { return int32_t(std::trunc(x)); }

}  // namespace support
