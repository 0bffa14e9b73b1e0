// The 6-byte real: an exponent byte and a 39-bit mantissa with the sign in
// the top bit of the last byte. Byte 0 = e (0 means the value 0); bytes 1..5
// the mantissa m, least significant first; value (-1)^s (1 + m/2^39) 2^(e-129).
//
// Arithmetic is done in 80-bit extended precision and rounded back to the
// 40-bit significand (to nearest, ties to even) whenever a Real6 is stored.
#pragma once
#include <array>
#include <cstdint>

namespace support {

class Real6 {
 public:
  constexpr Real6() = default;
  // Rounds to the nearest Real6 (ties to even); too small gives 0, too large
  // saturates to the largest magnitude.
  Real6(long double v);  // NOLINT: implicit, like the stores it models
  Real6(int v) : Real6(static_cast<long double>(v)) {}

  long double value() const { return value_; }
  operator long double() const { return value_; }

  std::array<uint8_t, 6> bytes() const;
  static Real6 FromBytes(const uint8_t* b);

  // Each operation computes in extended precision and rounds its result.
  friend Real6 operator+(Real6 a, Real6 b) { return Real6(a.value_ + b.value_); }
  friend Real6 operator-(Real6 a, Real6 b) { return Real6(a.value_ - b.value_); }
  friend Real6 operator*(Real6 a, Real6 b) { return Real6(a.value_ * b.value_); }
  friend Real6 operator/(Real6 a, Real6 b) { return Real6(a.value_ / b.value_); }
  Real6 operator-() const { return Real6(-value_); }

 private:
  long double value_ = 0;  // always exactly representable as a Real6
};

// round(x) to the nearest integer with ties to even (80-bit values).
int32_t RoundEven(long double x);
// round(x) with halves away from zero (Real6 arithmetic of the sound module).
int32_t RoundAway(long double x);
// Truncation toward zero to a 32-bit integer.
int32_t Trunc(long double x);

}  // namespace support
