// Inside the software 80-bit type: its fields taken apart, and the one
// rounding step every result goes through.
#pragma once
#include <cstdint>

#include "support/soft_ext80.h"

namespace support::ext80_detail {

using u128 = unsigned __int128;

constexpr int kBias = 16383;
constexpr int kExpMask = 0x7FFF;

// A finite value is m x 2^(e - 63) with m normalised (bit 63 set), or 0.
struct Unpacked {
  enum Kind { kFinite, kInf, kNaN } kind = kFinite;
  bool neg = false;
  int32_t e = 0;
  uint64_t m = 0;
};

Unpacked Unpack(SoftExt80 x);

// The value m x 2^(e - 127), any m, rounded to 64 significant bits (to
// nearest, ties to even); bits below the 128 given count as zero, so a
// caller folds anything it cut off into bit 0.
SoftExt80 Pack(bool neg, int32_t e, u128 m);

}  // namespace support::ext80_detail
