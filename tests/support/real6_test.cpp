#include "support/real6.h"

#include <gtest/gtest.h>

#include <cmath>

using support::Ext80;
using support::Real6;

namespace {

// 2^k exactly.
Ext80 Pow2(int k) {
  Ext80 v = 1;
  for (; k > 0; --k) v *= 2;
  for (; k < 0; ++k) v /= 2;
  return v;
}

}  // namespace

TEST(Real6, ByteLayoutOfTheWorkedExamples) {
  EXPECT_EQ(Real6(1).bytes(), (std::array<uint8_t, 6>{0x81, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Real6(11025).bytes(), (std::array<uint8_t, 6>{0x8E, 0, 0, 0, 0x44, 0x2C}));
  EXPECT_EQ(Real6(0).bytes(), (std::array<uint8_t, 6>{}));
  std::array<uint8_t, 6> minus_one = Real6(-1).bytes();
  EXPECT_EQ(minus_one[5], 0x80);
}

TEST(Real6, BytesRoundTrip) {
  for (double v : {1.0, -2.5, 11025.0, 0.001, 1e-5, 319.75, 3.14159265358979}) {
    Real6 r(Ext80::FromDouble(v));
    EXPECT_EQ(Real6::FromBytes(r.bytes().data()).value(), r.value()) << v;
  }
}

TEST(Real6, RoundsToFortyBitSignificandTiesToEven) {
  // 1 + 2^-39 is representable; 1 + 2^-40 is a tie and goes to even (1).
  EXPECT_EQ(Real6(Ext80(1) + Pow2(-39)).value(), Ext80(1) + Pow2(-39));
  EXPECT_EQ(Real6(Ext80(1) + Pow2(-40)).value(), Ext80(1));
  EXPECT_EQ(Real6(Ext80(1) + Pow2(-40) * 3).value(), Ext80(1) + Pow2(-38));
  // Carry into a new leading bit: 2 - 2^-41 rounds up to 2.
  EXPECT_EQ(Real6(Ext80(2) - Pow2(-41)).value(), Ext80(2));
  // 0.1 is not exact: it keeps 40 bits, not 64.
  const Ext80 tenth = Ext80(1) / 10;
  EXPECT_NE(Real6(tenth).value(), tenth);
  EXPECT_NEAR(Real6(tenth).value().ToDouble(), 0.1, 1e-12);
}

TEST(Real6, RangeLimits) {
  EXPECT_EQ(Real6(Pow2(-200)).value(), Ext80(0));  // below the smallest
  EXPECT_GT(Real6(Pow2(200)).value().ToDouble(), 1e38);  // saturates
  EXPECT_EQ(Real6(Pow2(200)).bytes()[0], 255);
  EXPECT_EQ(Real6(-Pow2(200)).bytes()[5], 0xFF);
  // The largest magnitude is 40 ones; just below 2^127 still rounds into it.
  EXPECT_EQ(Real6(Pow2(127) - Pow2(127 - 64)).bytes()[0], 255);
}

TEST(Rounding, EvenAndAway) {
  const Ext80 half = Ext80(1) / 2;
  EXPECT_EQ(support::RoundEven(half), 0);
  EXPECT_EQ(support::RoundEven(half * 3), 2);
  EXPECT_EQ(support::RoundEven(half * 5), 2);
  EXPECT_EQ(support::RoundEven(-half * 5), -2);
  EXPECT_EQ(support::RoundAway(half * 5), 3);
  EXPECT_EQ(support::RoundAway(-half * 5), -3);
  EXPECT_EQ(support::Trunc(Ext80(-29) / 10), -2);
}
