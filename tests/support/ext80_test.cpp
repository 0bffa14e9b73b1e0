// The software 80-bit type against the x87 (where the build has one): the
// four operations, the roundings and conversions on random and edge
// values, and the functions on every argument the program gives them.
#include "support/ext80.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/real6.h"

using support::SoftExt80;

namespace {

std::string Hex(SoftExt80 x) {
  char b[40];
  std::snprintf(b, sizeof b, "0x%04X, 0x%016llX", unsigned(x.SignExponent()),
                static_cast<unsigned long long>(x.Mantissa()));
  return b;
}

bool SameBits(SoftExt80 a, SoftExt80 b) {
  if (a.IsNaN() && b.IsNaN()) return true;
  return a.SignExponent() == b.SignExponent() && a.Mantissa() == b.Mantissa();
}

TEST(SoftExt80, ExactValuesAndConstants) {
  const SoftExt80 third = SoftExt80(1) / 3;
  EXPECT_EQ(Hex(third), "0x3FFD, 0xAAAAAAAAAAAAAAAB");
  EXPECT_EQ(Hex(SoftExt80(65) / 100), "0x3FFE, 0xA666666666666666");  // 0.65
  EXPECT_EQ(SoftExt80(3) - SoftExt80(3), SoftExt80(0));
  EXPECT_FALSE((SoftExt80(3) - SoftExt80(3)).IsNegative());  // +0
  EXPECT_TRUE((SoftExt80(0) / SoftExt80(0)).IsNaN());
  EXPECT_EQ(support::RoundEven(SoftExt80(5) / 2), 2);
  EXPECT_EQ(support::RoundEven(SoftExt80(-7) / 2), -4);
  EXPECT_EQ(support::RoundAway(SoftExt80(-5) / 2), -3);
  EXPECT_EQ(support::Trunc(SoftExt80(-29) / 10), -2);
  EXPECT_EQ(support::RoundEven(SoftExt80::FromInt64(int64_t(1) << 40)), INT32_MIN);
  EXPECT_EQ(SoftExt80::FromDouble(0.1).ToDouble(), 0.1);
  EXPECT_LT(SoftExt80(-1), SoftExt80(0));
  EXPECT_FALSE((SoftExt80(0) / 0) < SoftExt80(1));
}

#ifdef ODEMO_HAVE_X87_LONG_DOUBLE

using support::HardExt80;
using support::ToHard;
using support::ToSoft;

// Values across the whole range, weighted toward the awkward ones: equal
// and neighbouring exponents, long carries, subnormals, zeros, infinities.
SoftExt80 RandomValue(std::mt19937_64& rng) {
  const uint64_t pick = rng() % 16;
  uint64_t m = rng();
  uint16_t e;
  if (pick == 0) m = ~uint64_t(0) << (rng() % 64);
  if (pick == 1) m = uint64_t(1) << 63 | (rng() % 4);
  if (pick < 10) {
    e = uint16_t(16383 - 8 + rng() % 16);
  } else if (pick < 13) {
    e = uint16_t(rng() % 0x7FFF);
  } else if (pick == 13) {
    e = uint16_t(rng() % 70);  // subnormal results
    if (rng() % 2) {
      return SoftExt80::FromBits(uint16_t(rng() % 2 ? 0x8000 : 0), m >> 1);  // subnormal
    }
  } else if (pick == 14) {
    e = uint16_t(0x7FFF - 1 - rng() % 4);
  } else {
    const SoftExt80 specials[] = {SoftExt80(0), -SoftExt80(0), SoftExt80::FromBits(0x7FFF, uint64_t(1) << 63),
                                  SoftExt80(1), SoftExt80(-1)};
    return specials[rng() % 5];
  }
  m |= uint64_t(1) << 63;
  return SoftExt80::FromBits(uint16_t(e | (rng() % 2 ? 0x8000 : 0)), m);
}

TEST(SoftExt80, OperationsMatchTheFpu) {
  std::mt19937_64 rng(80);
  for (int i = 0; i < 400000; ++i) {
    const SoftExt80 a = RandomValue(rng), b = RandomValue(rng);
    const long double x = ToHard(a).Native(), y = ToHard(b).Native();
    const auto hard = [](long double v) { return ToSoft(HardExt80::FromNative(v)); };
    ASSERT_TRUE(SameBits(a + b, hard(x + y))) << Hex(a) << " + " << Hex(b);
    ASSERT_TRUE(SameBits(a - b, hard(x - y))) << Hex(a) << " - " << Hex(b);
    ASSERT_TRUE(SameBits(a * b, hard(x * y))) << Hex(a) << " * " << Hex(b);
    ASSERT_TRUE(SameBits(a / b, hard(x / y))) << Hex(a) << " / " << Hex(b);
    ASSERT_EQ(a < b, x < y) << Hex(a) << " < " << Hex(b);
    ASSERT_EQ(a == b, x == y) << Hex(a) << " == " << Hex(b);
    ASSERT_EQ(a <= b, x <= y) << Hex(a) << " <= " << Hex(b);
  }
}

TEST(SoftExt80, RoundingsAndConversionsMatchTheFpu) {
  std::mt19937_64 rng(6);
  for (int i = 0; i < 200000; ++i) {
    // Values near integers and halves, and near 40-bit ties.
    const int64_t whole = int64_t(rng() % (uint64_t(1) << (rng() % 40))) * (rng() % 2 ? 1 : -1);
    const SoftExt80 a = SoftExt80::FromInt64(whole) + SoftExt80::FromInt64(int64_t(rng() % 9) - 4) / 8 +
                        (rng() % 2 ? SoftExt80(0) : RandomValue(rng) / SoftExt80::FromInt64(int64_t(1) << 50));
    const HardExt80 h = ToHard(a);
    ASSERT_EQ(support::RoundEven(a), support::RoundEven(h)) << Hex(a);
    ASSERT_EQ(support::Trunc(a), support::Trunc(h)) << Hex(a);
    ASSERT_EQ(support::Trunc64(a), support::Trunc64(h)) << Hex(a);
    if (support::Trunc(a) != INT32_MIN) {
      ASSERT_EQ(support::RoundAway(a), support::RoundAway(h)) << Hex(a);
    }
    ASSERT_TRUE(SameBits(support::RoundToIntegral(a), ToSoft(support::RoundToIntegral(h)))) << Hex(a);
    ASSERT_EQ(a.ToDouble(), h.ToDouble()) << Hex(a);
    const SoftExt80 r = RandomValue(rng);
    for (int bits : {24, 40, 53})
      ASSERT_TRUE(SameBits(support::RoundSignificand(r, bits), ToSoft(support::RoundSignificand(ToHard(r), bits))))
          << Hex(r) << " to " << bits;
    const double d = std::ldexp(double(rng() >> 11), int(rng() % 200) - 100);
    ASSERT_TRUE(SameBits(SoftExt80::FromDouble(d), ToSoft(HardExt80::FromDouble(d)))) << d;
  }
}

// The x87 type rounds its significand in 64-bit integers of its own: the
// encodings arithmetic seldom makes give the software type's bits too.
TEST(SoftExt80, RoundSignificandOfRareEncodingsMatchesTheSoftwareType) {
  std::mt19937_64 rng(40);
  for (int i = 0; i < 100000; ++i) {
    const uint16_t sign = rng() % 2 ? 0x8000 : 0;
    const uint64_t m = rng() >> (rng() % 64);
    const uint16_t exponents[] = {0, 0, 1, 2, uint16_t(1 + rng() % 100), 0x7FFE};
    const uint16_t e = exponents[rng() % 6];
    // Subnormals of every width, pseudo-denormals, unnormals, all-ones carries.
    for (uint64_t mm : {m, m | uint64_t(1) << 63, ~uint64_t(0) >> (rng() % 64)}) {
      const SoftExt80 r = SoftExt80::FromBits(uint16_t(sign | e), mm);
      for (int bits : {1, 24, 40, 53, 63})
        ASSERT_TRUE(SameBits(support::RoundSignificand(r, bits), ToSoft(support::RoundSignificand(ToHard(r), bits))))
            << Hex(r) << " to " << bits;
    }
  }
}

// ---- the functions on the program's arguments ---------------------------

enum class Fn { kSin, kCos, kArcTan, kExp };

using Arguments = std::set<std::pair<int, std::pair<uint16_t, uint64_t>>>;

void Add(Arguments* args, Fn fn, support::Ext80 x) { args->insert({int(fn), {x.SignExponent(), x.Mantissa()}}); }

// Every argument the frame tables, the drifter, the wander phases and the
// pitch arithmetic pass, formed the way the program forms them (in the
// build's own type, whose operations the tests above check).
Arguments ProgramArguments() {
  using support::Real6;
  using E = support::Ext80;
  const E pi = support::kPi;
  Arguments args;
  // Tables 1 to 3: the column terms.
  for (int32_t b = 0; b < 200; ++b) {
    const E lb = b;
    Add(&args, Fn::kCos, lb * pi / 80);
    Add(&args, Fn::kCos, lb / 80 * pi);
    Add(&args, Fn::kSin, lb / 80 * pi);
    Add(&args, Fn::kCos, lb / 40 * pi);
    Add(&args, Fn::kSin, lb / 40 * pi);
  }
  // Table 1: the sine of every C0.
  const E k0_65 = E(65) / 100, k1_5 = E(3) / 2;
  for (int32_t a = 0; a < 80; ++a)
    for (int32_t b = 0; b < 200; ++b)
      Add(&args, Fn::kSin, E(support::RoundEven((E(a) / 60 + k0_65) * (b - 99) * k1_5)) / 320 * pi);
  // Tables 4 to 6: the polar angles, and table 6's sine and cosine of them.
  const struct { int32_t cx, cy; } centres[] = {{160, 80}, {140, 80}, {140, 50}};
  for (const auto& c : centres) {
    for (int32_t a = 0; a < 80; ++a) {
      for (int32_t b = 0; b < 200; ++b) {
        E d = b - c.cx;
        if (d == E(0)) d = Real6(E(1) / 100000).value();
        const E q = E(c.cy - a) / d;
        Add(&args, Fn::kArcTan, q);
        if (c.cy != 50) continue;
        Real6 theta = support::ArcTan(q);
        if (theta.value() < E(0)) theta = Real6(theta.value() + pi * 2);
        if (b < c.cx) theta = Real6(theta.value() + pi);
        Add(&args, Fn::kSin, theta.value());
        Add(&args, Fn::kCos, theta.value());
      }
    }
  }
  // The drifter's sway: phases k/4 + n, 0 <= k < 1280, for a whole fall.
  for (int32_t j = 0; j < 1280 + 4 * 200; ++j) Add(&args, Fn::kSin, Real6(E(j) / 4).value() / 40 * pi);
  // The wander phases: a whole number 0..6 plus up to 1,000 steps (a scene
  // lasts at most about 570 frames).
  for (int32_t step : {3, 4}) {
    const E inc = E(step) / 100;
    for (int32_t start = 0; start <= 6; ++start) {
      E phase = start;
      for (int n = 0; n <= 1000; ++n, phase += inc) Add(&args, Fn::kSin, phase);
    }
  }
  // The pitch of every note: 2^((note - 60) / 12) by e^(octaves ln 2).
  const Real6 ln2 = Real6(support::Ln(E(2)));
  for (int note = 0; note < 256; ++note) {
    const Real6 octaves = Real6(note - 60) / Real6(12);
    Add(&args, Fn::kExp, (octaves * ln2).value());
  }
  return args;
}

TEST(SoftExt80, FunctionsGiveTheLibraryValueOnEveryProgramArgument) {
  const Arguments args = ProgramArguments();
  static const char* kNames[] = {"sin", "cos", "atan", "exp"};
  int not_correctly_rounded[4] = {};
  std::string pins;
  for (const auto& [fn, bits] : args) {
    const SoftExt80 x = SoftExt80::FromBits(bits.first, bits.second);
    const long double v = ToHard(x).Native();
    SoftExt80 lib, ours, correct;
    switch (Fn(fn)) {
      case Fn::kSin: lib = ToSoft(HardExt80::FromNative(sinl(v))), ours = support::Sin(x), correct = support::CorrectSin(x); break;
      case Fn::kCos: lib = ToSoft(HardExt80::FromNative(cosl(v))), ours = support::Cos(x), correct = support::CorrectCos(x); break;
      case Fn::kArcTan: lib = ToSoft(HardExt80::FromNative(atanl(v))), ours = support::ArcTan(x), correct = support::CorrectArcTan(x); break;
      case Fn::kExp: lib = ToSoft(HardExt80::FromNative(expl(v))), ours = support::Exp(x), correct = support::CorrectExp(x); break;
    }
    if (!SameBits(lib, correct)) ++not_correctly_rounded[fn];
    if (!SameBits(lib, ours)) pins += std::string(kNames[fn]) + ": {" + Hex(x) + ", " + Hex(lib) + "},\n";
  }
  EXPECT_EQ(pins, "") << "arguments to pin (of " << args.size() << ")";
  std::printf("%zu arguments; library values not correctly rounded: sin %d, cos %d, atan %d, exp %d\n",
              args.size(), not_correctly_rounded[0], not_correctly_rounded[1], not_correctly_rounded[2],
              not_correctly_rounded[3]);
  EXPECT_TRUE(SameBits(support::Ln(SoftExt80(2)), ToSoft(HardExt80::FromNative(logl(2.0L)))));
}

// Correct rounding beyond the program's arguments: random arguments in the
// ranges the functions are built for, against the library, which is itself
// within an ulp; a difference of more than one ulp is a fault of ours.
TEST(SoftExt80, FunctionsAreWithinAnUlpOfTheLibraryEverywhere) {
  std::mt19937_64 rng(1);
  for (int i = 0; i < 20000; ++i) {
    const SoftExt80 x = SoftExt80::FromBits(uint16_t((16383 - 40 + rng() % 60) | (rng() % 2 ? 0x8000 : 0)),
                                            rng() | uint64_t(1) << 63);
    const long double v = ToHard(x).Native();
    auto near = [&](SoftExt80 ours, long double lib, const char* name) {
      const long double o = ToHard(ours).Native();
      const long double ulp = std::ldexp(1.0L, std::ilogb(lib) - 63);
      ASSERT_LE(std::fabs(o - lib), ulp) << name << " " << Hex(x);
    };
    if (std::fabs(v) < (1 << 19)) {
      near(support::CorrectSin(x), sinl(v), "sin");
      near(support::CorrectCos(x), cosl(v), "cos");
    }
    near(support::CorrectArcTan(x), atanl(v), "atan");
    if (std::fabs(v) < 11000) near(support::CorrectExp(x), expl(v), "exp");
    if (!x.IsNegative()) near(support::CorrectLn(x), logl(v), "ln");
  }
}

#endif  // ODEMO_HAVE_X87_LONG_DOUBLE

}  // namespace
