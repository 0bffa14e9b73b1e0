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

// Table 1's column selector for each C0 (which lies in -296..296), worked
// out once per table.
struct SineOfC0 {
  static constexpr int32_t kLow = -320, kCount = 641;
  int32_t value[kCount];
  bool known[kCount] = {};
};

int32_t Table1Column(int32_t c0, SineOfC0* memo) {
  auto compute = [c0] { return RoundEven(support::Sin(Ext80(c0) / 320 * kPi) * k159_5 + k159_5); };
  const int32_t i = c0 - SineOfC0::kLow;
  if (!memo || i < 0 || i >= SineOfC0::kCount) return compute();
  if (!memo->known[i]) {
    memo->value[i] = compute();
    memo->known[i] = true;
  }
  return memo->value[i];
}

// What a table's cells in column b share: worked out once per column.
struct Column {
  int32_t b;
  Ext80 lb;
  Ext80 cos, sin;  // tables 1 to 3: their column angle; table 1 keeps abs(cos) + 0.2
  Ext80 dx2;       // tables 4 and 5: ((B - cx) / 10)^2
};

Column ColumnTerms(uint16_t table, int32_t b) {
  Column col{b, b, {}, {}, {}};
  const Ext80 lb = col.lb;
  switch (table) {
    case 1:
      col.cos = support::Abs(support::Cos(lb * kPi / 80)) + k0_2;
      break;
    case 2:
      col.cos = support::Cos(lb / 80 * kPi);
      col.sin = support::Sin(lb / 80 * kPi);
      break;
    case 3:
      col.cos = support::Cos(lb / 40 * kPi);
      col.sin = support::Sin(lb / 40 * kPi);
      break;
    case 4:
    case 5: {
      const Ext80 dx = (lb - (table == 4 ? 160 : 140)) / 10;
      col.dx2 = dx * dx;
      break;
    }
    default:
      break;
  }
  return col;
}

Selectors Cell(uint16_t table, int32_t a, const Column& col, SineOfC0* memo) {
  const int32_t b = col.b;
  const Ext80 la = a, lb = col.lb;
  switch (table) {
    case 0:
      return {RoundEven(la * k1_25), Table0Column(a, b)};
    case 1:
      return {RoundEven(la * col.cos), Table1Column(Table0Column(a, b), memo)};
    case 2:
      return {RoundEven(col.cos * la + la + k0_1), RoundEven(col.sin * la + la + k0_1)};
    case 3:
      return {RoundEven(col.cos * la + la + k0_1), RoundEven(col.sin * ((la / 100) * (lb - k99_5)) + la + k0_1)};
    case 4: {
      Ext80 theta = PolarAngle(a, b, 160, 80).value();
      Ext80 dy = (la - 80) / 10;
      return {RoundEven(theta / kPi * 300), RoundEven(col.dx2 + dy * dy)};
    }
    case 5: {
      Ext80 theta = PolarAngle(a, b, 140, 80).value();
      Ext80 dy = (la - 80) / 10;
      return {RoundEven(theta / kPi * 300), RoundEven(Ext80(512) / (col.dx2 + dy * dy))};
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

uint16_t Entry(Selectors s) {
  // C++ % truncates, so a negative selector gives a negative remainder.
  uint16_t entry = uint16_t(int32_t(kSourcePictureStart) + 320 * (s.r % 100) + s.c % 320);
  if (entry > 63679) entry = uint16_t(entry - 320);
  if (entry < 32320) entry = uint16_t(entry + 320);
  return entry;
}

}  // namespace

uint16_t FrameTableEntry(uint16_t table, int32_t a, int32_t b) {
  return Entry(Cell(table, a, ColumnTerms(table, b), nullptr));
}

void GenerateFrameTable() {
  const uint16_t table = currentTable;
  Column columns[kTableColumns];
  for (int32_t b = 0; b < kTableColumns; ++b) columns[b] = ColumnTerms(table, b);
  SineOfC0 memo;
  uint8_t* out = sceneBuffer;
  for (int32_t a = 0; a < kTableRows; ++a) {
    for (const Column& col : columns) {
      uint16_t e = Entry(Cell(table, a, col, &memo));
      *out++ = uint8_t(e & 0xFF);
      *out++ = uint8_t(e >> 8);
    }
  }
}

}  // namespace demo
