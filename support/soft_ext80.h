// The 80-bit extended floating-point type in software: a sign, a 15-bit
// exponent (bias 16383) and a 64-bit significand with an explicit integer
// bit, as the x87 stores it. Every operation rounds its exact result to 64
// significant bits, to nearest with ties to even, the x87's default mode
// with full precision. Subnormal numbers are kept as the x87 keeps them;
// overflow gives infinity, 0/0 and inf - inf a NaN (all NaNs alike).
//
// Pure integer code, so the results are the same bits on every machine.
#pragma once
#include <compare>
#include <cstdint>

namespace support {

class SoftExt80 {
 public:
  constexpr SoftExt80() = default;  // +0
  SoftExt80(int32_t v) : SoftExt80(FromInt64(v)) {}  // NOLINT: exact, like the FPU's load
  // No silent conversions from floating point or wider integers.
  SoftExt80(double) = delete;
  SoftExt80(long double) = delete;
  SoftExt80(int64_t) = delete;
  static SoftExt80 FromInt64(int64_t v);
  static SoftExt80 FromDouble(double v);  // exact
  double ToDouble() const;                // rounded to nearest, ties to even
  static constexpr SoftExt80 FromBits(uint16_t sign_exponent, uint64_t mantissa) {
    SoftExt80 r;
    r.se_ = sign_exponent;
    r.m_ = mantissa;
    return r;
  }
  void SetBits(uint16_t sign_exponent, uint64_t mantissa) {
    se_ = sign_exponent;
    m_ = mantissa;
  }
  constexpr uint16_t SignExponent() const { return se_; }
  constexpr uint64_t Mantissa() const { return m_; }

  friend SoftExt80 operator+(SoftExt80 a, SoftExt80 b);
  friend SoftExt80 operator-(SoftExt80 a, SoftExt80 b) { return a + -b; }
  friend SoftExt80 operator*(SoftExt80 a, SoftExt80 b);
  friend SoftExt80 operator/(SoftExt80 a, SoftExt80 b);
  SoftExt80 operator-() const { return FromBits(uint16_t(se_ ^ 0x8000), m_); }
  SoftExt80& operator+=(SoftExt80 b) { return *this = *this + b; }
  SoftExt80& operator-=(SoftExt80 b) { return *this = *this - b; }
  SoftExt80& operator*=(SoftExt80 b) { return *this = *this * b; }
  SoftExt80& operator/=(SoftExt80 b) { return *this = *this / b; }

  // IEEE comparisons: -0 equals +0, a NaN is unordered.
  friend bool operator==(SoftExt80 a, SoftExt80 b) { return Compare(a, b) == 0; }
  friend std::partial_ordering operator<=>(SoftExt80 a, SoftExt80 b);

  bool IsNaN() const;
  bool IsNegative() const { return (se_ & 0x8000) != 0; }

 private:
  // -1, 0, 1, or 2 when unordered.
  static int Compare(SoftExt80 a, SoftExt80 b);

  uint64_t m_ = 0;
  uint16_t se_ = 0;
};

SoftExt80 Abs(SoftExt80 x);
// To the nearest integer, ties to even; outside the 32-bit range (and for a
// NaN) the x87's "integer indefinite", INT32_MIN.
int32_t RoundEven(SoftExt80 x);
// Halves away from zero, likewise.
int32_t RoundAway(SoftExt80 x);
// Toward zero, likewise.
int32_t Trunc(SoftExt80 x);
// Toward zero into 64 bits; INT64_MIN outside.
int64_t Trunc64(SoftExt80 x);
// The value rounded to an integral value (ties to even), still 80-bit.
SoftExt80 RoundToIntegral(SoftExt80 x);

// Rounds to `bits` significant bits (1..64), ties to even, keeping the
// 80-bit exponent range: the store into a shorter format.
SoftExt80 RoundSignificand(SoftExt80 x, int bits);

// Sine, cosine, arctangent, e^x and the natural logarithm, correctly
// rounded (computed with about 120 bits and rounded once), except at the
// arguments the program uses where the C library of its first build gives
// a neighbouring value: there they give the library's result
// (support/soft_ext80_pins.h). Sin and Cos take |x| < 2^20 (a NaN beyond).
SoftExt80 Sin(SoftExt80 x);
SoftExt80 Cos(SoftExt80 x);
SoftExt80 ArcTan(SoftExt80 x);
SoftExt80 Exp(SoftExt80 x);
SoftExt80 Ln(SoftExt80 x);

// The same functions without the kept library values: correctly rounded.
SoftExt80 CorrectSin(SoftExt80 x);
SoftExt80 CorrectCos(SoftExt80 x);
SoftExt80 CorrectArcTan(SoftExt80 x);
SoftExt80 CorrectExp(SoftExt80 x);
SoftExt80 CorrectLn(SoftExt80 x);

}  // namespace support
