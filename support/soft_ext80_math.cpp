// Sine, cosine, arctangent, e^x and ln x of the software 80-bit type. Each
// is computed in a 128-bit-significand format with truncating operations
// (about 120 good bits) and rounded once to 64 bits, which gives the
// correctly rounded value unless the exact result lies within about 2^-56
// of an ulp of a rounding boundary.
// Built only where the compiler has 128-bit integers (support/soft_ext80.cpp).
#ifdef __SIZEOF_INT128__
#include <algorithm>
#include <array>
#include <utility>

#include "support/soft_ext80.h"
#include "support/soft_ext80_pack.h"
#include "support/soft_ext80_pins.h"

namespace support {

using ext80_detail::Pack;
using ext80_detail::u128;
using ext80_detail::Unpack;
using ext80_detail::Unpacked;

namespace {

// m x 2^(e - 127), m normalised (bit 127 set) or 0.
struct Wide {
  bool neg = false;
  int32_t e = 0;
  u128 m = 0;
};

int Clz128(u128 v) {
  const uint64_t hi = uint64_t(v >> 64);
  return hi ? __builtin_clzll(hi) : 64 + __builtin_clzll(uint64_t(v));
}

Wide Normalised(bool neg, int32_t e, u128 m) {
  if (m == 0) return {neg, 0, 0};
  const int lz = Clz128(m);
  return {neg, e - lz, m << lz};
}

Wide FromInt(uint64_t v) { return Normalised(false, 127, v); }

Wide FromExt(SoftExt80 x) {
  const Unpacked u = Unpack(x);
  return {u.neg, u.e, u128(u.m) << 64};
}

SoftExt80 ToExt(const Wide& w) { return Pack(w.neg, w.e, w.m); }

Wide Neg(Wide a) {
  a.neg = !a.neg;
  return a;
}

Wide Mul(const Wide& a, const Wide& b) {
  if (a.m == 0 || b.m == 0) return {a.neg != b.neg, 0, 0};
  const uint64_t ah = uint64_t(a.m >> 64), al = uint64_t(a.m);
  const uint64_t bh = uint64_t(b.m >> 64), bl = uint64_t(b.m);
  const u128 hh = u128(ah) * bh, hl = u128(ah) * bl, lh = u128(al) * bh, ll = u128(al) * bl;
  const u128 mid = (ll >> 64) + uint64_t(hl) + uint64_t(lh);
  u128 hi = hh + (hl >> 64) + (lh >> 64) + (mid >> 64);
  int32_t e = a.e + b.e + 1;
  if (!(hi >> 127)) {
    hi = (hi << 1) | (uint64_t(mid) >> 63);
    --e;
  }
  return {a.neg != b.neg, e, hi};
}

Wide Add(Wide a, Wide b) {
  if (b.m == 0) return a;
  if (a.m == 0) return b;
  if (b.e > a.e || (b.e == a.e && b.m > a.m)) std::swap(a, b);
  // One bit of headroom for the carry; the smaller is cut at the bottom.
  const int d = a.e - b.e + 1;
  const u128 x = a.m >> 1;
  const u128 y = d >= 128 ? 0 : b.m >> d;
  return Normalised(a.neg, a.e + 1, a.neg == b.neg ? x + y : x - y);
}

Wide Sub(const Wide& a, const Wide& b) { return Add(a, Neg(b)); }

// 1 / b: a 64-bit first guess from one integer division, then one Newton
// step, y + y (1 - b y).
Wide Reciprocal(const Wide& b) {
  const uint64_t top = uint64_t(b.m >> 64);
  const u128 q = (u128(1) << 127) / top;
  const Wide y = Normalised(b.neg, 63 - b.e, q);
  const Wide err = Sub(FromInt(1), Mul(b, y));
  return Add(y, Mul(y, err));
}

Wide Div(const Wide& a, const Wide& b) { return Mul(a, Reciprocal(b)); }

// 1/k for the series' small divisors, computed once.
template <size_t N>
struct Inverses {
  std::array<Wide, N> v;
  explicit Inverses(uint64_t (*divisor)(size_t)) {
    for (size_t i = 0; i < N; ++i) v[i] = Reciprocal(FromInt(divisor(i)));
  }
};

bool Negligible(const Wide& term, const Wide& sum) { return term.m == 0 || term.e < sum.e - 124; }

constexpr Wide kHalfPi{false, 0, (u128(0xc90fdaa22168c234) << 64) | 0xc4c6628b80dc1cd1};
constexpr Wide kLn2{false, -1, (u128(0xb17217f7d1cf79ab) << 64) | 0xc9e3b39803f2f6af};

// ---- sine and cosine -----------------------------------------------------

// A 256-bit unsigned integer, least significant limb first.
using U256 = std::array<uint64_t, 4>;

// pi/2 x 2^192, rounded down.
constexpr U256 kHalfPiFixed = {0x52049c1114cf98e8, 0x898cc51701b839a2, 0x921fb54442d18469, 0x1};
constexpr int kFixedBits = 192;

U256 MulSmall(const U256& a, uint64_t k) {
  U256 r{};
  u128 carry = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 p = u128(a[size_t(i)]) * k + carry;
    r[size_t(i)] = uint64_t(p);
    carry = p >> 64;
  }
  return r;
}

// a - b and whether it went below zero (then the two's complement).
U256 Subtract(const U256& a, const U256& b, bool* negative) {
  U256 r{};
  uint64_t borrow = 0;
  for (size_t i = 0; i < 4; ++i) {
    const u128 d = u128(a[i]) - b[i] - borrow;
    r[i] = uint64_t(d);
    borrow = (d >> 64) ? 1 : 0;
  }
  *negative = borrow != 0;
  if (*negative) {  // negate
    uint64_t carry = 1;
    for (size_t i = 0; i < 4; ++i) {
      const u128 s = u128(~r[i]) + carry;
      r[i] = uint64_t(s);
      carry = uint64_t(s >> 64);
    }
  }
  return r;
}

// The fixed-point value v x 2^-192 as a Wide (its top 128 bits).
Wide FixedToWide(bool neg, const U256& v) {
  int top = 3;
  while (top >= 0 && v[size_t(top)] == 0) --top;
  if (top < 0) return {neg, 0, 0};
  const int lz = __builtin_clzll(v[size_t(top)]);
  const int bit = top * 64 + 63 - lz;  // index of the leading one
  // Gather 128 bits from bit `bit` down.
  u128 m = 0;
  for (int i = 0; i < 128; i += 64) {
    const int from = bit - 63 - i;  // lowest bit of this 64-bit piece
    uint64_t piece = 0;
    if (from >= 0) {
      const size_t limb = size_t(from / 64);
      const int off = from % 64;
      piece = v[limb] >> off;
      if (off && limb + 1 < 4) piece |= v[limb + 1] << (64 - off);
    } else if (from > -64) {
      piece = v[0] << (-from);
    }
    m |= u128(piece) << (64 - i);
  }
  return {neg, bit - kFixedBits, m};
}

// r within about pi/4 of 0 and x = r + quadrant x pi/2.
struct Reduced {
  Wide r;
  int quadrant;
};

Reduced ReduceHalfPi(SoftExt80 x) {
  const Unpacked u = Unpack(x);
  // Below pi/4 nothing is taken off.
  if (u.m == 0 || u.e < -1 || (u.e == -1 && u.m < 0xc90fdaa22168c234)) return {FromExt(x), 0};
  // k = round(|x| / (pi/2)) from the top 64 bits (any nearby k would do):
  // with pi/2 = c / 2^63, |x| / (pi/2) = m / c x 2^e, and (m 2^63) / c is
  // that times 2^(63 - e).
  const u128 q = (u128(u.m) << 63) / 0xc90fdaa22168c235;
  const int shift = 63 - u.e;  // 44..64 here
  const u128 k = (q + (u128(1) << (shift - 1))) >> shift;
  // |x| x 2^192 exactly: m x 2^(e - 63 + 192).
  U256 fixed{};
  const int pos = u.e - 63 + kFixedBits;  // bit of the significand's lowest bit
  fixed[size_t(pos / 64)] = u.m << (pos % 64);
  if (pos % 64) fixed[size_t(pos / 64) + 1] = u.m >> (64 - pos % 64);
  bool below;
  const U256 rest = Subtract(fixed, MulSmall(kHalfPiFixed, uint64_t(k)), &below);
  Reduced red{FixedToWide(u.neg != below, rest), int(uint64_t(k) & 3)};
  if (u.neg) red.quadrant = (4 - red.quadrant) & 3;
  return red;
}

// sin r = r - r^3/3! + ..., cos r = 1 - r^2/2! + ...
Wide SeriesSinCos(const Wide& r, bool cosine) {
  static const Inverses<24> kInv([](size_t n) { return uint64_t((2 * n + 2) * (2 * n + 3)); });
  static const Inverses<24> kInvCos([](size_t n) { return uint64_t((2 * n + 1) * (2 * n + 2)); });
  const Wide r2 = Neg(Mul(r, r));
  Wide term = cosine ? FromInt(1) : r;
  Wide sum = term;
  for (size_t n = 0; n < 24; ++n) {
    term = Mul(Mul(term, r2), cosine ? kInvCos.v[n] : kInv.v[n]);
    if (Negligible(term, sum)) break;
    sum = Add(sum, term);
  }
  return sum;
}

// sin (cosine false) or cos of x; NaN beyond 2^20.
SoftExt80 SinOrCos(SoftExt80 x, bool cosine) {
  const Unpacked u = Unpack(x);
  if (u.kind != Unpacked::kFinite || u.e >= 20) return SoftExt80::FromBits(0xFFFF, uint64_t(3) << 62);
  if (u.m == 0) return cosine ? SoftExt80(1) : x;
  const Reduced red = ReduceHalfPi(x);
  // sin(r + q pi/2) runs sin, cos, -sin, -cos; cos is sin a quadrant on.
  const int q = (red.quadrant + (cosine ? 1 : 0)) & 3;
  Wide v = SeriesSinCos(red.r, q & 1);
  if (q & 2) v = Neg(v);
  return ToExt(v);
}

// ---- arctangent ----------------------------------------------------------

// s - s^3/3 + s^5/5 - ... (atan s) or, not alternating, s + s^3/3 + ...
// (atanh s), for small |s|.
Wide OddPowerSeries(const Wide& s, bool alternating) {
  static const Inverses<40> kOdd([](size_t n) { return uint64_t(2 * n + 3); });
  const Wide s2 = alternating ? Neg(Mul(s, s)) : Mul(s, s);
  Wide power = s, sum = s;
  for (size_t n = 0; n < kOdd.v.size(); ++n) {
    power = Mul(power, s2);
    const Wide term = Mul(power, kOdd.v[n]);
    if (Negligible(term, sum)) break;
    sum = Add(sum, term);
  }
  return sum;
}

constexpr int kAtanSteps = 64;  // table of atan(k / 64)

Wide Step(uint64_t k) {
  Wide c = FromInt(k);
  if (c.m != 0) c.e -= 6;
  return c;
}

// atan x by Euler's series, x / (1 + x^2) sum of (2n)!! / (2n+1)!! y^n
// with y = x^2 / (1 + x^2): slow, for the table only.
Wide EulerArcTan(const Wide& x) {
  if (x.m == 0) return x;
  const Wide x2 = Mul(x, x);
  const Wide inv = Reciprocal(Add(FromInt(1), x2));
  const Wide y = Mul(x2, inv);
  Wide term = Mul(x, inv), sum = term;
  for (uint64_t n = 1; n < 400; ++n) {
    term = Mul(Mul(term, y), Div(FromInt(2 * n), FromInt(2 * n + 1)));
    if (Negligible(term, sum)) break;
    sum = Add(sum, term);
  }
  return sum;
}

// atan t for 0 <= t <= 1: atan c + atan u with c = k/64 nearest and
// u = (t - c) / (1 + t c), |u| <= 1/128, by the Taylor series.
Wide ArcTanUnit(const Wide& t) {
  static const std::array<Wide, kAtanSteps + 1> kTable = [] {
    std::array<Wide, kAtanSteps + 1> table{};
    for (int k = 0; k <= kAtanSteps; ++k) table[size_t(k)] = EulerArcTan(Step(uint64_t(k)));
    return table;
  }();
  if (t.m == 0) return t;
  // k = round(t x 64); t = m x 2^(e - 127) with e <= 0.
  const int shift = 127 - 6 - t.e;
  const uint64_t k = shift > 128 ? 0 : uint64_t(((t.m >> (shift - 1)) + 1) >> 1);
  Wide u = t;
  if (k != 0) {
    const Wide c = Step(k);
    u = Div(Sub(t, c), Add(FromInt(1), Mul(t, c)));
  }
  return Add(kTable[size_t(k)], OddPowerSeries(u, true));
}

// ---- e^x and ln x --------------------------------------------------------

// e^r for |r| <= ln 2 / 2 by the Taylor series.
Wide SeriesExp(const Wide& r) {
  static const Inverses<40> kInv([](size_t n) { return uint64_t(n + 1); });
  Wide term = FromInt(1), sum = term;
  for (size_t n = 0; n < kInv.v.size(); ++n) {
    term = Mul(Mul(term, r), kInv.v[n]);
    if (Negligible(term, sum)) break;
    sum = Add(sum, term);
  }
  return sum;
}

// 2 atanh s for |s| <= 0.18.
Wide SeriesTwoAtanh(const Wide& s) {
  Wide sum = OddPowerSeries(s, false);
  sum.e += 1;
  return sum;
}

SoftExt80 Pinned(const Pin* begin, const Pin* end, SoftExt80 x, SoftExt80 (*compute)(SoftExt80)) {
  const Pin key{x.SignExponent(), x.Mantissa(), 0, 0};
  const Pin* at = std::lower_bound(begin, end, key, [](const Pin& a, const Pin& b) {
    return a.arg_se != b.arg_se ? a.arg_se < b.arg_se : a.arg_m < b.arg_m;
  });
  if (at != end && at->arg_se == key.arg_se && at->arg_m == key.arg_m)
    return SoftExt80::FromBits(at->result_se, at->result_m);
  return compute(x);
}

}  // namespace

SoftExt80 CorrectSin(SoftExt80 x) { return SinOrCos(x, false); }
SoftExt80 CorrectCos(SoftExt80 x) { return SinOrCos(x, true); }

SoftExt80 CorrectArcTan(SoftExt80 x) {
  const Unpacked u = Unpack(x);
  if (u.kind == Unpacked::kNaN) return x;
  if (u.kind == Unpacked::kInf) return ToExt({u.neg, kHalfPi.e, kHalfPi.m});
  if (u.m == 0) return x;
  Wide t = FromExt(Abs(x));
  Wide r;
  if (u.e >= 0 && !(u.e == 0 && u.m == uint64_t(1) << 63))  // |x| > 1
    r = Sub(kHalfPi, ArcTanUnit(Reciprocal(t)));
  else
    r = ArcTanUnit(t);
  r.neg = u.neg;
  return ToExt(r);
}

SoftExt80 CorrectExp(SoftExt80 x) {
  const Unpacked u = Unpack(x);
  if (u.kind == Unpacked::kNaN) return x;
  if (u.kind == Unpacked::kInf) return u.neg ? SoftExt80() : x;
  if (u.m == 0) return SoftExt80(1);
  if (u.e >= 15) return u.neg ? SoftExt80() : SoftExt80::FromBits(0x7FFF, uint64_t(1) << 63);
  // x = k ln 2 + r.
  const Wide w = FromExt(x);
  const int32_t k = RoundEven(ToExt(Div(w, kLn2)));
  Wide kl = Mul(FromInt(uint64_t(k < 0 ? -int64_t(k) : k)), kLn2);
  kl.neg = k < 0;
  Wide v = SeriesExp(Sub(w, kl));
  v.e += k;
  return ToExt(v);
}

SoftExt80 CorrectLn(SoftExt80 x) {
  const Unpacked u = Unpack(x);
  if (u.kind == Unpacked::kNaN || (u.neg && u.m != 0)) return SoftExt80::FromBits(0xFFFF, uint64_t(3) << 62);
  if (u.kind == Unpacked::kInf) return x;
  if (u.m == 0) return SoftExt80::FromBits(0xFFFF, uint64_t(1) << 63);  // -inf
  // x = 2^e m with m in [sqrt(1/2), sqrt(2)).
  int32_t e = u.e;
  Wide m{false, 0, u128(u.m) << 64};
  if (u.m > 0xb504f333f9de6484) {
    m.e = -1;
    ++e;
  }
  const Wide s = Div(Sub(m, FromInt(1)), Add(m, FromInt(1)));
  Wide el = Mul(FromInt(uint64_t(e < 0 ? -int64_t(e) : e)), kLn2);
  el.neg = e < 0;
  return ToExt(Add(el, SeriesTwoAtanh(s)));
}

SoftExt80 Sin(SoftExt80 x) { return Pinned(kSinPins.data(), kSinPins.data() + kSinPins.size(), x, CorrectSin); }
SoftExt80 Cos(SoftExt80 x) { return Pinned(kCosPins.data(), kCosPins.data() + kCosPins.size(), x, CorrectCos); }
SoftExt80 ArcTan(SoftExt80 x) {
  return Pinned(kArcTanPins.data(), kArcTanPins.data() + kArcTanPins.size(), x, CorrectArcTan);
}
SoftExt80 Exp(SoftExt80 x) { return Pinned(kExpPins.data(), kExpPins.data() + kExpPins.size(), x, CorrectExp); }
SoftExt80 Ln(SoftExt80 x) { return CorrectLn(x); }

}  // namespace support

#endif  // __SIZEOF_INT128__
