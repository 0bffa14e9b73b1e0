#include "scene/frame_tables.h"

#include <cmath>

#include "scene/demo_state.h"
#include "support/real6.h"

namespace demo {
namespace {

using support::Real6;
using support::RoundEven;

constexpr long double kPi = 3.14159265358979323846264338327950288L;
constexpr long double kTwoPi = 2 * kPi;

// Row and column selectors of one cell.
struct Selectors {
  int32_t r, c;
};

// The angle of cell (a, b) seen from centre column cx, row cy, kept in the
// 6-byte real format after every step as the original computed it.
Real6 PolarAngle(int32_t a, int32_t b, int32_t cx, int32_t cy) {
  long double d = static_cast<long double>(b - cx);
  if (d == 0) d = Real6(1.0e-5L).value();
  Real6 theta = std::atan(static_cast<long double>(cy - a) / d);
  if (theta.value() < 0) theta = Real6(theta.value() + kTwoPi);
  if (b < cx) theta = Real6(theta.value() + kPi);
  return theta;
}

int32_t Table0Column(int32_t a, int32_t b) {
  return RoundEven((static_cast<long double>(a) / 60 + 0.65L) * (b - 99) * 1.5L);
}

Selectors Cell(uint16_t table, int32_t a, int32_t b) {
  const long double la = a, lb = b;
  switch (table) {
    case 0:
      return {RoundEven(la * 1.25L), Table0Column(a, b)};
    case 1: {
      int32_t c0 = Table0Column(a, b);
      return {RoundEven(la * (std::fabs(std::cos(lb * kPi / 80)) + 0.2L)),
              RoundEven(std::sin(static_cast<long double>(c0) / 320 * kPi) * 159.5L + 159.5L)};
    }
    case 2:
      return {RoundEven(std::cos(lb / 80 * kPi) * la + la + 0.1L),
              RoundEven(std::sin(lb / 80 * kPi) * la + la + 0.1L)};
    case 3:
      return {RoundEven(std::cos(lb / 40 * kPi) * la + la + 0.1L),
              RoundEven(std::sin(lb / 40 * kPi) * ((la / 100) * (lb - 99.5L)) + la + 0.1L)};
    case 4: {
      long double theta = PolarAngle(a, b, 160, 80).value();
      long double dx = (lb - 160) / 10, dy = (la - 80) / 10;
      return {RoundEven(theta / kPi * 300), RoundEven(dx * dx + dy * dy)};
    }
    case 5: {
      long double theta = PolarAngle(a, b, 140, 80).value();
      long double dx = (lb - 140) / 10, dy = (la - 80) / 10;
      return {RoundEven(theta / kPi * 300), RoundEven(512 / (dx * dx + dy * dy))};
    }
    default: {  // 6
      long double theta = PolarAngle(a, b, 140, 50).value();
      int32_t da = (a - 50) * 15, db = (b - 140) * 15;
      long double d = static_cast<long double>(da * da + db * db);
      return {RoundEven(-std::sin(theta) * d / 8000) + 50 + 10000,
              RoundEven(std::cos(theta) * d / 8000) + 140 + 25600};
    }
  }
}

}  // namespace

uint16_t FrameTableEntry(uint16_t table, int32_t a, int32_t b) {
  Selectors s = Cell(table, a, b);
  // C++ % truncates, so a negative selector gives a negative remainder.
  uint16_t entry = uint16_t(int32_t(kSourcePictureStart) + 320 * (s.r % 100) + s.c % 320);
  if (entry > 63679) entry = uint16_t(entry - 320);
  if (entry < 32320) entry = uint16_t(entry + 320);
  return entry;
}

void GenerateFrameTable() {
  uint8_t* out = sceneBuffer;
  for (int32_t a = 0; a < kTableRows; ++a) {
    for (int32_t b = 0; b < kTableColumns; ++b) {
      uint16_t e = FrameTableEntry(currentTable, a, b);
      *out++ = uint8_t(e & 0xFF);
      *out++ = uint8_t(e >> 8);
    }
  }
}

}  // namespace demo
