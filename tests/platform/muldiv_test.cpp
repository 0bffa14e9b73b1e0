// The 32-bit targets' a * b / c gives the 128-bit product's quotient, for
// the rates the machine scales nanoseconds by.
#include "platform/muldiv.h"

#include <gtest/gtest.h>

#include <random>

TEST(MulDiv, SplitQuotientIsThe128BitOne) {
  std::mt19937_64 rng(128);
  const uint64_t rates[] = {1'193'181, 49'716, 48'000, 44'100, 25'175'000, 31'469, 1};
  const uint64_t ns = 1'000'000'000;
  for (int i = 0; i < 200000; ++i) {
    const uint64_t a = rng() >> (rng() % 48 + 16);  // up to 2^48: days of nanoseconds
    const uint64_t rate = rates[rng() % 7];
    for (auto [b, c] : {std::pair{rate, ns}, std::pair{ns, rate}}) {
      const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
      ASSERT_EQ(pc::MulDivSplit(a, b, c), uint64_t(p / c)) << a << " * " << b << " / " << c;
      ASSERT_EQ(pc::MulDivUp(a, b, c), uint64_t((p + c - 1) / c)) << a << " * " << b << " / " << c;
    }
  }
  EXPECT_EQ(pc::MulDivUp(0, ns, 25'175'000), 0u);
  EXPECT_EQ(pc::MulDivUp(1, ns, 25'175'000), 40u);  // 39.72 up
}
