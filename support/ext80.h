// Ext80: the program's one extended floating-point type, with the 80-bit
// x87 format's precision and range (64-bit significand, 15-bit exponent)
// and its rounding (to nearest, ties to even, after every operation). The
// frame tables, the 6-byte reals, the sprites, the drifter, the wander
// phases, the fades and the sound's pitch arithmetic all compute in it.
//
// On x86-64, where `long double` is that format, Ext80 is HardExt80: the
// FPU's own type with the C library's sinl, cosl, atanl, expl and logl.
// Everywhere else (WebAssembly, aarch64, whose `long double` has 113 bits),
// and on x86-64 when built with -DODEMO_SOFT_EXTENDED=ON, it is SoftExt80
// (support/soft_ext80.h), pure integer code whose results are the same
// bits. Both have the same interface:
//   Ext80(int32_t)                 exact
//   Ext80::FromBits(se, m)         sign and exponent word, 64-bit significand
//   SetBits(se, m)                 the same in place
//   Ext80::FromDouble, ToDouble    exact, and rounded to nearest
//   + - * / unary -, += etc.       each rounded to 64 bits
//   == <=> (IEEE: -0 == +0, NaN unordered), IsNaN(), IsNegative()
//   Abs, RoundEven, RoundAway, Trunc (to int32_t), Trunc64, RoundToIntegral,
//   RoundSignificand (the store into a shorter format),
//   Sin, Cos, ArcTan, Exp, Ln.
// Decimal constants are exact quotients, rounded once: 0.65 is
// Ext80(65) / 100, the nearest 80-bit value.
#pragma once
#include <bit>
#include <cfloat>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "support/soft_ext80.h"

#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
#define ODEMO_HAVE_X87_LONG_DOUBLE 1
#endif
#if defined(ODEMO_HAVE_X87_LONG_DOUBLE) && !defined(ODEMO_SOFT_EXTENDED)
#define ODEMO_HARD_EXTENDED 1
#endif
#if !defined(ODEMO_HARD_EXTENDED) && !defined(__SIZEOF_INT128__)
#error "the software 80-bit type needs 128-bit integers, which this compiler lacks"
#endif

namespace support {

#ifdef ODEMO_HAVE_X87_LONG_DOUBLE

class HardExt80 {
 public:
  constexpr HardExt80() = default;
  constexpr HardExt80(int32_t v) : v_(v) {}  // NOLINT: exact, like the FPU's load
  // No silent conversions from floating point or wider integers.
  HardExt80(double) = delete;
  HardExt80(long double) = delete;
  HardExt80(int64_t) = delete;
  static constexpr HardExt80 FromInt64(int64_t v) { return FromNative(static_cast<long double>(v)); }
  static constexpr HardExt80 FromNative(long double v) {
    HardExt80 r;
    r.v_ = v;
    return r;
  }
  static constexpr HardExt80 FromBits(uint16_t sign_exponent, uint64_t mantissa) {
    HardExt80 r;
    if (std::is_constant_evaluated()) {
      // Constants: normal numbers only, scaled exactly by powers of two.
      long double v = static_cast<long double>(mantissa);
      for (int e = (sign_exponent & 0x7FFF) - 16383 - 63; e != 0; e += e > 0 ? -1 : 1) v = e > 0 ? v * 2 : v / 2;
      r.v_ = (sign_exponent & 0x8000) ? -v : v;
      return r;
    }
    unsigned char b[sizeof(long double)] = {};
    std::memcpy(b, &mantissa, 8);
    std::memcpy(b + 8, &sign_exponent, 2);
    std::memcpy(&r.v_, b, sizeof r.v_);
    return r;
  }
  // The same as *this = FromBits(...), stored in place as plain bytes.
  void SetBits(uint16_t sign_exponent, uint64_t mantissa) {
    unsigned char* b = reinterpret_cast<unsigned char*>(&v_);
    std::memcpy(b, &mantissa, 8);
    std::memcpy(b + 8, &sign_exponent, 2);
  }
  uint16_t SignExponent() const {
    uint16_t se;
    std::memcpy(&se, reinterpret_cast<const unsigned char*>(&v_) + 8, 2);
    return se;
  }
  uint64_t Mantissa() const {
    uint64_t m;
    std::memcpy(&m, &v_, 8);
    return m;
  }
  static constexpr HardExt80 FromDouble(double v) { return FromNative(v); }
  constexpr double ToDouble() const { return double(v_); }
  constexpr long double Native() const { return v_; }

  friend constexpr HardExt80 operator+(HardExt80 a, HardExt80 b) { return FromNative(a.v_ + b.v_); }
  friend constexpr HardExt80 operator-(HardExt80 a, HardExt80 b) { return FromNative(a.v_ - b.v_); }
  friend constexpr HardExt80 operator*(HardExt80 a, HardExt80 b) { return FromNative(a.v_ * b.v_); }
  friend constexpr HardExt80 operator/(HardExt80 a, HardExt80 b) { return FromNative(a.v_ / b.v_); }
  constexpr HardExt80 operator-() const { return FromNative(-v_); }
  HardExt80& operator+=(HardExt80 b) { return *this = *this + b; }
  HardExt80& operator-=(HardExt80 b) { return *this = *this - b; }
  HardExt80& operator*=(HardExt80 b) { return *this = *this * b; }
  HardExt80& operator/=(HardExt80 b) { return *this = *this / b; }
  friend constexpr bool operator==(HardExt80 a, HardExt80 b) { return a.v_ == b.v_; }
  friend constexpr std::partial_ordering operator<=>(HardExt80 a, HardExt80 b) { return a.v_ <=> b.v_; }

  bool IsNaN() const { return v_ != v_; }
  bool IsNegative() const { return std::signbit(v_); }

 private:
  long double v_ = 0;
};

inline SoftExt80 ToSoft(HardExt80 x) { return SoftExt80::FromBits(x.SignExponent(), x.Mantissa()); }
inline HardExt80 ToHard(SoftExt80 x) { return HardExt80::FromBits(x.SignExponent(), x.Mantissa()); }

inline HardExt80 Abs(HardExt80 x) { return HardExt80::FromNative(std::fabs(x.Native())); }
// fistp rounds in the FPU's mode, to nearest with ties to even, and gives
// INT32_MIN out of range (a C++ conversion would switch the FPU's rounding
// mode twice; nearbyint is a library call that saves the FPU state).
inline int32_t RoundEven(HardExt80 x) {
  int32_t r;
  asm("fistpl %0" : "=m"(r) : "t"(x.Native()) : "st");
  return r;
}
inline int32_t RoundAway(HardExt80 x) { return int32_t(std::round(x.Native())); }
inline int32_t Trunc(HardExt80 x) { return int32_t(x.Native()); }
inline int64_t Trunc64(HardExt80 x) { return int64_t(x.Native()); }
inline HardExt80 RoundToIntegral(HardExt80 x) { return HardExt80::FromNative(__builtin_rintl(x.Native())); }
// m >> n rounded to nearest, ties to even (n >= 1).
inline uint64_t ShiftRightRounded(uint64_t m, int n) {
  const uint64_t half = uint64_t(1) << 63;
  if (n >= 64) return n == 64 && m > half ? 1 : 0;
  const uint64_t kept = m >> n, rest = m << (64 - n);
  return kept + (rest > half || (rest == half && (kept & 1)) ? 1 : 0);
}
// The same bits as the software type's, in integers of 64 bits: subnormals
// and the x87's pseudo-denormals count as exponent 1, and a result below the
// normal range is rounded once more to the subnormals' spacing.
inline HardExt80 RoundSignificand(HardExt80 x, int bits) {
  const uint16_t se = x.SignExponent();
  uint64_t m = x.Mantissa();
  const int biased = se & 0x7FFF;
  if (biased == 0x7FFF || m == 0 || bits >= 64) return x;
  const int lz = std::countl_zero(m);
  m <<= lz;
  int exponent = (biased == 0 ? 1 : biased) - lz;  // biased, of the normalised m
  const int drop = 64 - bits;
  uint64_t kept = ShiftRightRounded(m, drop);
  if (kept >> bits) {  // carried into a new leading bit
    kept >>= 1;
    ++exponent;
  }
  m = kept << drop;
  const uint16_t sign = se & 0x8000;
  if (exponent >= 0x7FFF) return HardExt80::FromBits(sign | 0x7FFF, uint64_t(1) << 63);
  if (exponent >= 1) return HardExt80::FromBits(uint16_t(sign | exponent), m);
  m = ShiftRightRounded(m, 1 - exponent);
  return HardExt80::FromBits(uint16_t(sign | (m >> 63)), m);  // rounded up to the least normal: exponent 1
}
inline HardExt80 Sin(HardExt80 x) { return HardExt80::FromNative(sinl(x.Native())); }
inline HardExt80 Cos(HardExt80 x) { return HardExt80::FromNative(cosl(x.Native())); }
inline HardExt80 ArcTan(HardExt80 x) { return HardExt80::FromNative(atanl(x.Native())); }
inline HardExt80 Exp(HardExt80 x) { return HardExt80::FromNative(expl(x.Native())); }
inline HardExt80 Ln(HardExt80 x) { return HardExt80::FromNative(logl(x.Native())); }

#endif  // ODEMO_HAVE_X87_LONG_DOUBLE

#ifdef ODEMO_HARD_EXTENDED
using Ext80 = HardExt80;
#else
using Ext80 = SoftExt80;
#endif

// The nearest 80-bit value to pi.
inline constexpr Ext80 kPi = Ext80::FromBits(0x4000, 0xC90FDAA22168C235);

}  // namespace support
