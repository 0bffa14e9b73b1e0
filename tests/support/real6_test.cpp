#include "support/real6.h"

#include <gtest/gtest.h>

#include <cmath>

using support::Real6;

TEST(Real6, ByteLayoutOfTheWorkedExamples) {
  EXPECT_EQ(Real6(1.0L).bytes(), (std::array<uint8_t, 6>{0x81, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Real6(11025.0L).bytes(), (std::array<uint8_t, 6>{0x8E, 0, 0, 0, 0x44, 0x2C}));
  EXPECT_EQ(Real6(0.0L).bytes(), (std::array<uint8_t, 6>{}));
  std::array<uint8_t, 6> minus_one = Real6(-1.0L).bytes();
  EXPECT_EQ(minus_one[5], 0x80);
}

TEST(Real6, BytesRoundTrip) {
  for (long double v : {1.0L, -2.5L, 11025.0L, 0.001L, 1e-5L, 319.75L, 3.14159265358979L}) {
    Real6 r(v);
    EXPECT_EQ(Real6::FromBytes(r.bytes().data()).value(), r.value()) << double(v);
  }
}

TEST(Real6, RoundsToFortyBitSignificandTiesToEven) {
  // 1 + 2^-39 is representable; 1 + 2^-40 is a tie and goes to even (1).
  EXPECT_EQ(Real6(1.0L + std::ldexp(1.0L, -39)).value(), 1.0L + std::ldexp(1.0L, -39));
  EXPECT_EQ(Real6(1.0L + std::ldexp(1.0L, -40)).value(), 1.0L);
  EXPECT_EQ(Real6(1.0L + 3 * std::ldexp(1.0L, -40)).value(), 1.0L + std::ldexp(1.0L, -38));
  // 0.1 is not exact: it keeps 40 bits, not 64.
  EXPECT_NE(Real6(0.1L).value(), 0.1L);
  EXPECT_NEAR(double(Real6(0.1L).value()), 0.1, 1e-12);
}

TEST(Real6, RangeLimits) {
  EXPECT_EQ(Real6(std::ldexp(1.0L, -200)).value(), 0.0L);  // below the smallest
  EXPECT_GT(Real6(std::ldexp(1.0L, 200)).value(), 1e38L);  // saturates
  EXPECT_EQ(Real6(std::ldexp(1.0L, 200)).bytes()[0], 255);
}

TEST(Rounding, EvenAndAway) {
  EXPECT_EQ(support::RoundEven(0.5L), 0);
  EXPECT_EQ(support::RoundEven(1.5L), 2);
  EXPECT_EQ(support::RoundEven(2.5L), 2);
  EXPECT_EQ(support::RoundEven(-2.5L), -2);
  EXPECT_EQ(support::RoundAway(2.5L), 3);
  EXPECT_EQ(support::RoundAway(-2.5L), -3);
  EXPECT_EQ(support::Trunc(-2.9L), -2);
}
