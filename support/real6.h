// The 6-byte real: an exponent byte and a 39-bit mantissa with the sign in
// the top bit of the last byte. Byte 0 = e (0 means the value 0); bytes 1..5
// the mantissa m, least significant first; value (-1)^s (1 + m/2^39) 2^(e-129).
//
// Arithmetic is done in 80-bit extended precision (Ext80) and rounded back
// to the 40-bit significand (to nearest, ties to even) whenever a Real6 is
// stored.
#pragma once
#include <array>
#include <cstdint>

#include "support/ext80.h"

namespace support {

class Real6 {
 public:
  constexpr Real6() = default;
  // Rounds to the nearest Real6 (ties to even); too small gives 0, too large
  // saturates to the largest magnitude.
  Real6(Ext80 v) {  // NOLINT: implicit, like the stores it models
    if (v == Ext80(0) || v.IsNaN()) return;
    const Ext80 r = RoundSignificand(v, kMantissaBits + 1);
    const int byte = ExponentByte(r);
    if (byte >= 1 && byte <= 255) {
      value_ = r;
    } else if (byte > 255) {
      Saturate(v.IsNegative());
    }  // below the smallest: 0
  }
  Real6(int v) : Real6(Ext80(v)) {}
  // The value with these bits, for a caller that knows they are a Real6's
  // (a 40-bit significand, exponent byte 1..255): no rounding, in place.
  void SetExactBits(uint16_t sign_exponent, uint64_t mantissa) { value_.SetBits(sign_exponent, mantissa); }
  Real6(double) = delete;  // no silent conversion to int
  Real6(long double) = delete;

  Ext80 value() const { return value_; }
  operator Ext80() const { return value_; }

  std::array<uint8_t, 6> bytes() const;
  static Real6 FromBytes(const uint8_t* b);

  // Each operation computes in extended precision and rounds its result.
  friend Real6 operator+(Real6 a, Real6 b) { return Real6(a.value_ + b.value_); }
  friend Real6 operator-(Real6 a, Real6 b) { return Real6(a.value_ - b.value_); }
  friend Real6 operator*(Real6 a, Real6 b) { return Real6(a.value_ * b.value_); }
  friend Real6 operator/(Real6 a, Real6 b) { return Real6(a.value_ / b.value_); }
  Real6 operator-() const { return Real6(-value_); }

 private:
  static constexpr int kMantissaBits = 39;  // stored bits after the hidden one
  static constexpr int kBias80 = 16383;
  // The exponent byte of a normal 80-bit value: value = 1.f x 2^(byte - 129).
  static int ExponentByte(Ext80 v) { return (v.SignExponent() & 0x7FFF) - kBias80 + 129; }
  // The largest magnitude: all 40 bits set, exponent byte 255.
  void Saturate(bool negative);

  Ext80 value_{};  // always exactly representable as a Real6
};

}  // namespace support
