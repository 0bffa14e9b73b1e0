// a * b / c for time and sample counts, exact as if the product had 128 bits.
// Where the compiler has a 128-bit integer it is used; elsewhere (32-bit
// targets) a = q * c + r gives q * b + r * b / c, the same quotient while
// b * c stays below 2^64 (rates in Hz against nanoseconds do) and the result
// fits 64 bits.
#pragma once
#include <cstdint>

namespace pc {

// Rounded down, c > 0.
constexpr uint64_t MulDivSplit(uint64_t a, uint64_t b, uint64_t c) { return a / c * b + a % c * b / c; }

constexpr uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c) {
#ifdef __SIZEOF_INT128__
  return uint64_t(static_cast<unsigned __int128>(a) * b / c);
#else
  return MulDivSplit(a, b, c);
#endif
}

// Rounded up, c > 0.
constexpr uint64_t MulDivUp(uint64_t a, uint64_t b, uint64_t c) {
  uint64_t q = MulDiv(a, b, c);
  return q + (q * c != a * b ? 1 : 0);  // the remainder's test modulo 2^64 is exact: it is below c
}

}  // namespace pc
