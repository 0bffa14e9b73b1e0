// The software type computes with 128-bit integers. A target without them
// (32-bit x86) has the x87 type itself and builds no software type
// (support/ext80.h).
#ifdef __SIZEOF_INT128__
#include "support/soft_ext80.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "support/soft_ext80_pack.h"

namespace support {

using ext80_detail::kBias;
using ext80_detail::kExpMask;
using ext80_detail::Pack;
using ext80_detail::u128;
using ext80_detail::Unpack;
using ext80_detail::Unpacked;

namespace {

// Does 80-bit arithmetic and conversions in integers. The operators split their operands with
// Unpack into sign, exponent and normalised significand, settle NaNs, infinities and zeros first,
// then compute in 128 bits and let Pack normalise and round once. Bits that fall off the bottom
// are ORed into bit 0, so Pack can still tell an exact tie from a value just above it. Conversions
// to integers go through SplitInteger, which keeps the cut-off fraction as two flags for the
// caller's rounding rule.
constexpr uint64_t kTop = uint64_t(1) << 63;

SoftExt80 DefaultNaN() { return SoftExt80::FromBits(0xFFFF, 0xC000000000000000); }
SoftExt80 Infinity(bool neg) { return SoftExt80::FromBits(uint16_t(neg ? 0xFFFF : 0x7FFF), kTop); }
SoftExt80 Zero(bool neg) { return SoftExt80::FromBits(neg ? 0x8000 : 0, 0); }


// Shifts right by n (any n >= 0), ORing every bit shifted out into bit 0.
u128 ShiftRightSticky(u128 v, int n) {
  if (n <= 0) return v;
  // A shift by 128 or more is undefined on this type, so it is answered here. Below that, 20
  // shifted by 3 gives 2 with 4 lost, hence 3.
  if (n >= 128) return v != 0 ? 1 : 0;
  const u128 lost = v & ((u128(1) << n) - 1);
  return (v >> n) | (lost != 0 ? 1 : 0);
}

// Integer part of |x| and whether a fraction was cut off: the fraction's
// first bit (half) and whether anything follows it (rest).
struct IntegerPart {
  bool neg, too_big;
  uint64_t value;
  bool half, rest;
};

// For 2.5, m is 0xA000000000000000 and e is 1, so shift is 62: value is 2, and the fraction moved
// to the top is exactly kTop, giving half set and rest clear.
IntegerPart SplitInteger(SoftExt80 x) {
  IntegerPart p{x.IsNegative(), false, 0, false, false};
  const Unpacked u = Unpack(x);
  if (u.kind == Unpacked::kNaN || u.kind == Unpacked::kInf) {
    p.too_big = true;
    return p;
  }
  if (u.m == 0) return p;
  // |x| = m * 2^(e - 63), m normalised.
  const int shift = 63 - u.e;
  // Magnitudes from 2^63 up stop here. That includes -2^63, for which Trunc64's out-of-range
  // answer is also the right value.
  if (shift <= 0) {
    p.too_big = true;
    return p;
  }
  if (shift > 64) {
    p.rest = true;  // below one half
    return p;
  }
  // A shift of 64 means |x| is in [1/2, 1): the whole significand is fraction, and shifting a
  // 64-bit word by 64 would be undefined.
  p.value = shift == 64 ? 0 : u.m >> shift;
  const uint64_t frac = shift == 64 ? u.m : u.m << (64 - shift);
  p.half = (frac & kTop) != 0;
  p.rest = (frac << 1) != 0;
  return p;
}

int32_t ToInt32(bool neg, uint64_t v, bool too_big) {
  if (too_big) return INT32_MIN;
  // The negative side reaches one further, as -2^31 fits and 2^31 does not.
  if (neg) return v <= uint64_t(1) << 31 ? int32_t(-int64_t(v)) : INT32_MIN;
  return v < uint64_t(1) << 31 ? int32_t(v) : INT32_MIN;
}

}  // namespace

namespace ext80_detail {

// A finite result is m * 2^(e - 63) with bit 63 of m set, or m = 0. For infinities and NaNs e is
// not set here, so callers must look at kind first.
Unpacked Unpack(SoftExt80 x) {
  Unpacked u;
  u.neg = x.IsNegative();
  const int biased = x.SignExponent() & kExpMask;
  u.m = x.Mantissa();
  if (biased == kExpMask) {
    // The shift drops the explicit integer bit, which has no say in telling infinity from NaN.
    u.kind = (u.m << 1) == 0 ? Unpacked::kInf : Unpacked::kNaN;
    return u;
  }
  u.kind = Unpacked::kFinite;
  if (u.m == 0) {
    u.e = 0;
    return u;
  }
  // Subnormals (and the x87's pseudo-denormals) count as exponent 1.
  u.e = (biased == 0 ? 1 : biased) - kBias;
  const int lz = __builtin_clzll(u.m);
  // Normalising takes e below the format's own range: the least subnormal, m = 1, ends with e =
  // -16382 - 63 = -16445.
  u.m <<= lz;
  u.e -= lz;
  return u;
}

// Takes the value m * 2^(e - 127), with m in any position. For e = 127 and m = 3, lz is 126, so
// the exponent becomes 1 and the significand 1.5.
SoftExt80 Pack(bool neg, int32_t e, u128 m) {
  if (m == 0) return Zero(neg);
  int lz = m >> 64 ? __builtin_clzll(uint64_t(m >> 64)) : 64 + __builtin_clzll(uint64_t(m));
  m <<= lz;
  int32_t biased = e - lz + kBias;
  // The shift comes before the rounding below and keeps its lost bits, so a subnormal is still
  // rounded only once. Exponent field 0 has the scale of field 1, hence 1 - biased.
  if (biased <= 0) {
    // Subnormal: the exponent stays at its least, the significand shrinks.
    m = ShiftRightSticky(m, 1 - biased);
    biased = 0;
  }
  uint64_t hi = uint64_t(m >> 64);
  const uint64_t lo = uint64_t(m);
  // lo is the part being dropped and kTop is exactly half a unit of hi; a tie goes up only when hi
  // is odd.
  if (lo > kTop || (lo == kTop && (hi & 1))) {
    ++hi;
    if (hi == 0) {  // carried out of the significand
      hi = kTop;
      ++biased;
    }
  }
  if (biased == 0 && (hi & kTop)) biased = 1;  // rounded up to the least normal
  if (biased >= kExpMask) return Infinity(neg);
  return SoftExt80::FromBits(uint16_t((neg ? 0x8000 : 0) | biased), hi);
}

}  // namespace ext80_detail

SoftExt80 SoftExt80::FromInt64(int64_t v) {
  if (v == 0) return SoftExt80();
  const bool neg = v < 0;
  // Negated as unsigned, so INT64_MIN gives 2^63 without signed overflow.
  const uint64_t mag = neg ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  return Pack(neg, 127, u128(mag));
}

SoftExt80 SoftExt80::FromDouble(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  const bool neg = bits >> 63;
  const int biased = int(bits >> 52) & 0x7FF;
  const uint64_t frac = bits & ((uint64_t(1) << 52) - 1);
  if (biased == 0x7FF) return frac ? DefaultNaN() : Infinity(neg);
  // A double subnormal is frac * 2^-1074, without the hidden bit; 127 is added because Pack counts
  // its exponent from bit 127.
  if (biased == 0) return frac ? Pack(neg, -1022 - 52 + 127, u128(frac)) : Zero(neg);
  return Pack(neg, biased - 1023 - 52 + 127, u128(frac | (uint64_t(1) << 52)));
}

double SoftExt80::ToDouble() const {
  const Unpacked u = Unpack(*this);
  if (u.kind == Unpacked::kNaN) return std::numeric_limits<double>::quiet_NaN();
  if (u.kind == Unpacked::kInf || u.e > 1023) return u.neg ? -HUGE_VAL : HUGE_VAL;
  if (u.m == 0) return u.neg ? -0.0 : 0.0;
  // 53 bits (fewer for a double subnormal), then an exact scaling.
  const int bits = u.e >= -1022 ? 53 : std::max(0, 53 - (-1022 - u.e));
  if (bits == 0) return u.neg ? -0.0 : 0.0;
  // Rounding to the width the double can hold leaves ldexp nothing to round. An exponent of -1030,
  // for one, leaves 45 bits.
  const Unpacked r = Unpack(RoundSignificand(*this, bits));
  const double mag = std::ldexp(double(r.m >> 11), r.e - 52);
  return u.neg ? -mag : mag;
}

bool SoftExt80::IsNaN() const { return Unpack(*this).kind == Unpacked::kNaN; }

SoftExt80 operator+(SoftExt80 a, SoftExt80 b) {
  Unpacked x = Unpack(a), y = Unpack(b);
  if (x.kind == Unpacked::kNaN || y.kind == Unpacked::kNaN) return DefaultNaN();
  if (x.kind == Unpacked::kInf || y.kind == Unpacked::kInf) {
    if (x.kind == Unpacked::kInf && y.kind == Unpacked::kInf && x.neg != y.neg) return DefaultNaN();
    return Infinity(x.kind == Unpacked::kInf ? x.neg : y.neg);
  }
  // x + 0 is x, brought to its canonical form.
  if (y.m == 0) return x.m == 0 ? Zero(x.neg && y.neg) : Pack(x.neg, x.e + 64, u128(x.m));
  // Unpack's significand sits 64 bits lower in the 128-bit word than Pack's scale expects, hence
  // the 64.
  if (x.m == 0) return Pack(y.neg, y.e + 64, u128(y.m));
  // x is the larger in magnitude.
  if (y.e > x.e || (y.e == x.e && y.m > x.m)) std::swap(x, y);
  // Bit 127 stays free for the carry; 63 guard bits below the significand.
  const u128 big = u128(x.m) << 63;
  // Aligned to the larger operand's exponent; what is shifted out still counts through the sticky
  // bit.
  const u128 small = ShiftRightSticky(u128(y.m) << 63, x.e - y.e);
  // The leading bit of big is at 126, not 127, hence e + 1. For 1 + 1 the sum is 2^127 with e = 1,
  // which is 2.
  if (x.neg == y.neg) return Pack(x.neg, x.e + 1, big + small);
  const u128 diff = big - small;
  // Exact cancellation gives +0 whichever operand was negative; Pack would have kept the sign of
  // x.
  if (diff == 0) return Zero(false);
  return Pack(x.neg, x.e + 1, diff);
}

SoftExt80 operator*(SoftExt80 a, SoftExt80 b) {
  const Unpacked x = Unpack(a), y = Unpack(b);
  const bool neg = x.neg != y.neg;
  if (x.kind == Unpacked::kNaN || y.kind == Unpacked::kNaN) return DefaultNaN();
  if (x.kind == Unpacked::kInf || y.kind == Unpacked::kInf) {
    if ((x.kind == Unpacked::kFinite && x.m == 0) || (y.kind == Unpacked::kFinite && y.m == 0))
      return DefaultNaN();
    return Infinity(neg);
  }
  if (x.m == 0 || y.m == 0) return Zero(neg);
  // The product of two 64-bit significands fits 128 bits exactly, so Pack's rounding is the only
  // one.
  return Pack(neg, x.e + y.e + 1, u128(x.m) * y.m);
}

SoftExt80 operator/(SoftExt80 a, SoftExt80 b) {
  const Unpacked x = Unpack(a), y = Unpack(b);
  const bool neg = x.neg != y.neg;
  if (x.kind == Unpacked::kNaN || y.kind == Unpacked::kNaN) return DefaultNaN();
  if (x.kind == Unpacked::kInf) return y.kind == Unpacked::kInf ? DefaultNaN() : Infinity(neg);
  if (y.kind == Unpacked::kInf) return Zero(neg);
  if (y.m == 0) return x.m == 0 ? DefaultNaN() : Infinity(neg);
  if (x.m == 0) return Zero(neg);
  // A 128-bit quotient q = x.m / y.m * 2^127 (or 2^128), in two steps of
  // 64 bits, the last remainder kept as a sticky bit.
  const bool ge = x.m >= y.m;
  // The scaling puts q1 in [2^63, 2^64), so it fits its word with the top bit set. For 1 / 3, x.m
  // is the smaller, so it is shifted by 64 and the exponent is 0 - 1 - 1 = -2.
  const u128 num = ge ? u128(x.m) << 63 : u128(x.m) << 64;
  const uint64_t q1 = uint64_t(num / y.m);
  const uint64_t r1 = uint64_t(num % y.m);
  const u128 num2 = u128(r1) << 64;
  // r1 is less than y.m, so this quotient also fits 64 bits.
  const uint64_t q2 = uint64_t(num2 / y.m);
  const bool sticky = num2 % y.m != 0;
  const u128 q = (u128(q1) << 64) | q2 | (sticky ? 1 : 0);
  return Pack(neg, x.e - y.e + (ge ? 0 : -1), q);
}

int SoftExt80::Compare(SoftExt80 a, SoftExt80 b) {
  const Unpacked x = Unpack(a), y = Unpack(b);
  if (x.kind == Unpacked::kNaN || y.kind == Unpacked::kNaN) return 2;
  // Order key of the magnitude: infinity above every finite value.
  auto rank = [](const Unpacked& u, int* e, uint64_t* m) {
    if (u.kind == Unpacked::kInf) {
      *e = INT32_MAX;
      *m = 0;
    } else {
      *e = u.m == 0 ? INT32_MIN : u.e;
      *m = u.m;
    }
  };
  int ex, ey;
  uint64_t mx, my;
  rank(x, &ex, &mx);
  rank(y, &ey, &my);
  const bool zx = ex == INT32_MIN, zy = ey == INT32_MIN;
  if (zx && zy) return 0;
  // Zeros get sign 0 whatever their sign bit, so -0 and +0 compare equal.
  const int sx = zx ? 0 : (x.neg ? -1 : 1), sy = zy ? 0 : (y.neg ? -1 : 1);
  if (sx != sy) return sx < sy ? -1 : 1;
  // Significands decide only at equal exponents, which is sound because Unpack normalised both.
  int mag = ex != ey ? (ex < ey ? -1 : 1) : (mx == my ? 0 : (mx < my ? -1 : 1));
  return sx < 0 ? -mag : mag;
}

std::partial_ordering operator<=>(SoftExt80 a, SoftExt80 b) {
  switch (SoftExt80::Compare(a, b)) {
    case -1: return std::partial_ordering::less;
    case 0: return std::partial_ordering::equivalent;
    case 1: return std::partial_ordering::greater;
    default: return std::partial_ordering::unordered;
  }
}

SoftExt80 Abs(SoftExt80 x) { return SoftExt80::FromBits(uint16_t(x.SignExponent() & 0x7FFF), x.Mantissa()); }

int32_t RoundEven(SoftExt80 x) {
  IntegerPart p = SplitInteger(x);
  // The tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  if (p.half && (p.rest || (p.value & 1))) ++p.value;
  return ToInt32(p.neg, p.value, p.too_big);
}

int32_t RoundAway(SoftExt80 x) {
  IntegerPart p = SplitInteger(x);
  // rest does not matter here, as half alone means at least one half: 2.5 gives 3 and -2.5 gives
  // -3.
  if (p.half) ++p.value;
  return ToInt32(p.neg, p.value, p.too_big);
}

int32_t Trunc(SoftExt80 x) {
  const IntegerPart p = SplitInteger(x);
  return ToInt32(p.neg, p.value, p.too_big);
}

int64_t Trunc64(SoftExt80 x) {
  const IntegerPart p = SplitInteger(x);
  if (p.too_big) return INT64_MIN;
  if (p.neg) return p.value <= uint64_t(1) << 63 ? int64_t(uint64_t(0) - p.value) : INT64_MIN;
  return p.value < uint64_t(1) << 63 ? int64_t(p.value) : INT64_MIN;
}

SoftExt80 RoundToIntegral(SoftExt80 x) {
  const Unpacked u = Unpack(x);
  // From 2^63 up there is no fraction left, and SplitInteger would give no value for it.
  if (u.kind != Unpacked::kFinite || u.m == 0 || u.e >= 63) return x;
  IntegerPart p = SplitInteger(x);
  if (p.half && (p.rest || (p.value & 1))) ++p.value;
  // A value rounded to 0 keeps its sign: -0.25 gives -0.
  return Pack(p.neg, 127, u128(p.value));
}

SoftExt80 RoundSignificand(SoftExt80 x, int bits) {
  const Unpacked u = Unpack(x);
  if (u.kind != Unpacked::kFinite || u.m == 0 || bits >= 64) return x;
  // Keep `bits` bits of the normalised significand; the rest decides.
  const int drop = 64 - bits;
  uint64_t kept = u.m >> drop;
  const uint64_t rest = u.m << (64 - drop);
  // With bits = 2, 1.375 (binary 1.011) keeps 10 and drops 11, more than half, so it becomes 11,
  // or 1.5. A carry into one more bit needs no care, as Pack normalises again.
  if (rest > kTop || (rest == kTop && (kept & 1))) ++kept;
  return Pack(u.neg, u.e + drop + 64, u128(kept));
}

}  // namespace support

#endif  // __SIZEOF_INT128__
