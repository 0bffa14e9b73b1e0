/*
 * Converts between the 80-bit value a Real6 holds and its six stored bytes, and builds the value
 * used on overflow.
 */
#include "support/real6.h"

namespace support {
void Real6::Saturate(bool negative) {
  // Exponent byte 255 becomes 255 - 129 + 16383 = 16509.
  const uint16_t se = uint16_t((negative ? 0x8000 : 0) | (255 - 129 + kBias80));
  value_ = Ext80::FromBits(se, ~uint64_t(0) << (63 - kMantissaBits));
}

std::array<uint8_t, 6> Real6::bytes() const {
  std::array<uint8_t, 6> b{};
  if (value_ == Ext80(0)) return b;
  b[0] = uint8_t(ExponentByte(value_));
  // The mask drops the explicit integer bit: 1.0 gives exponent byte 129 and m = 0.
  uint64_t m = (value_.Mantissa() >> (63 - kMantissaBits)) & ((uint64_t(1) << kMantissaBits) - 1);
  for (int i = 1; i <= 5; ++i) {
    b[i] = uint8_t(m & 0xFF);
    m >>= 8;
  }
  if (value_.IsNegative()) b[5] |= 0x80;
  return b;
}

Real6 Real6::FromBytes(const uint8_t* b) {
  Real6 r;
  if (b[0] == 0) return r;
  uint64_t m = 0;
  for (int i = 5; i >= 1; --i) m = (m << 8) | (i == 5 ? (b[i] & 0x7F) : b[i]);
  const uint16_t se = uint16_t(((b[5] & 0x80) ? 0x8000 : 0) | (int(b[0]) - 129 + kBias80));
  // Restores the integer bit that the stored form leaves out.
  r.value_ = Ext80::FromBits(se, (uint64_t(1) << 63) | (m << (63 - kMantissaBits)));
  return r;
}

}  // namespace support
