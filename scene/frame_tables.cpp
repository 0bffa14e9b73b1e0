#include "scene/frame_tables.h"

#include "scene/demo_state.h"
#include "support/real6.h"

namespace demo {
namespace {

using support::Ext80;
using support::kPi;
using support::Real6;
using support::RoundEven;

// The decimal constants, each the nearest 80-bit value.
const Ext80 kTwoPi = kPi * 2;
const Ext80 k0_65 = Ext80(65) / 100;
const Ext80 k0_2 = Ext80(2) / 10;
const Ext80 k0_1 = Ext80(1) / 10;
const Ext80 k1_25 = Ext80(5) / 4, k1_5 = Ext80(3) / 2;
const Ext80 k99_5 = Ext80(199) / 2, k159_5 = Ext80(319) / 2;

// Row and column selectors of one cell.
struct Selectors {
  int32_t r, c;
};

// The angle of cell (a, b) seen from centre column cx, row cy, kept in the
// 6-byte real format after every step as the original computed it.
Real6 PolarAngle(int32_t a, int32_t b, int32_t cx, int32_t cy) {
  Ext80 d = b - cx;
  if (d == Ext80(0)) d = Real6(Ext80(1) / 100000).value();
  Real6 theta = support::ArcTan(Ext80(cy - a) / d);
  if (theta.value() < Ext80(0)) theta = Real6(theta.value() + kTwoPi);
  if (b < cx) theta = Real6(theta.value() + kPi);
  return theta;
}

int32_t Table0Column(int32_t a, int32_t b) {
  return RoundEven((Ext80(a) / 60 + k0_65) * (b - 99) * k1_5);
}

Selectors Cell(uint16_t table, int32_t a, int32_t b) {
  const Ext80 la = a, lb = b;
  switch (table) {
    case 0:
      return {RoundEven(la * k1_25), Table0Column(a, b)};
    case 1: {
      int32_t c0 = Table0Column(a, b);
      return {RoundEven(la * (support::Abs(support::Cos(lb * kPi / 80)) + k0_2)),
              RoundEven(support::Sin(Ext80(c0) / 320 * kPi) * k159_5 + k159_5)};
    }
    case 2:
      return {RoundEven(support::Cos(lb / 80 * kPi) * la + la + k0_1),
              RoundEven(support::Sin(lb / 80 * kPi) * la + la + k0_1)};
    case 3:
      return {RoundEven(support::Cos(lb / 40 * kPi) * la + la + k0_1),
              RoundEven(support::Sin(lb / 40 * kPi) * ((la / 100) * (lb - k99_5)) + la + k0_1)};
    case 4: {
      Ext80 theta = PolarAngle(a, b, 160, 80).value();
      Ext80 dx = (lb - 160) / 10, dy = (la - 80) / 10;
      return {RoundEven(theta / kPi * 300), RoundEven(dx * dx + dy * dy)};
    }
    case 5: {
      Ext80 theta = PolarAngle(a, b, 140, 80).value();
      Ext80 dx = (lb - 140) / 10, dy = (la - 80) / 10;
      return {RoundEven(theta / kPi * 300), RoundEven(Ext80(512) / (dx * dx + dy * dy))};
    }
    default: {  // 6
      Ext80 theta = PolarAngle(a, b, 140, 50).value();
      int32_t da = (a - 50) * 15, db = (b - 140) * 15;
      Ext80 d = da * da + db * db;
      return {RoundEven(-support::Sin(theta) * d / 8000) + 50 + 10000,
              RoundEven(support::Cos(theta) * d / 8000) + 140 + 25600};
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
