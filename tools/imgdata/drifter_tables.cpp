#include "tools/imgdata/drifter_tables.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace imgdata {
namespace {

constexpr int kSide = 40;
constexpr double kCentre = 19.5;  // the middle of a 40-cell row

// What a lens does to one cell: keep it, paint it dark, or show the picture
// at (sx, sy), in cells of the block.
struct LensCell {
  enum { kKeep, kDark, kSource } what = kKeep;
  double sx = 0, sy = 0;
};

using LensRule = std::function<LensCell(double dx, double dy, double r)>;

void PutWord(std::vector<uint8_t>& block, int value) {
  const auto w = static_cast<uint16_t>(value);
  block.push_back(static_cast<uint8_t>(w & 0xFF));
  block.push_back(static_cast<uint8_t>(w >> 8));
}

std::vector<uint8_t> Lens(const LensRule& rule) {
  std::vector<uint8_t> block;
  for (int row = 0; row < kSide; ++row) {
    for (int col = 0; col < kSide; ++col) {
      const double dx = col - kCentre, dy = row - kCentre;
      const LensCell cell = rule(dx, dy, std::sqrt(dx * dx + dy * dy));
      int word = 0;
      if (cell.what == LensCell::kDark) {
        word = kDarkCell;
      } else if (cell.what == LensCell::kSource) {
        const long sx = std::lround(cell.sx + kCentre), sy = std::lround(cell.sy + kCentre);
        word = static_cast<int>((sy - row) * 320 + (sx - col));
      }
      PutWord(block, word);
    }
  }
  return block;
}

LensCell Source(double sx, double sy) { return {LensCell::kSource, sx, sy}; }
LensCell Dark() { return {LensCell::kDark, 0, 0}; }
LensCell Keep() { return {}; }

// A round glass of radius `inner` with a dark rim out to `outer`; inside,
// the cell at distance r shows the picture at distance radial(r).
LensRule RoundLens(double inner, double outer, std::function<double(double)> radial) {
  return [=](double dx, double dy, double r) {
    if (r >= outer) return Keep();
    if (r >= inner) return Dark();
    if (r < 1e-9) return Source(0, 0);
    const double s = radial(r) / r;
    return Source(dx * s, dy * s);
  };
}

LensRule Magnifier() {
  return RoundLens(17.5, 19.6, [](double r) { return r * 0.5; });
}

// A bulge with no rim: three times the size at the centre, easing to the
// picture's own size at the edge, so the glass has no outline of its own.
LensRule FishEye() {
  return RoundLens(19.6, 19.6, [](double r) { return r * (0.3 + 0.7 * r / 19.6); });
}

// A squeeze with no rim: the centre shows the whole round area drawn in
// towards it, the edge meets the picture round it.
LensRule Pinch() {
  return RoundLens(19.6, 19.6, [](double r) { return 19.6 * std::sqrt(r / 19.6); });
}

// Rings that push the picture in and out by up to seven pixels, calming down
// at the rim so the edge is seamless.
LensRule Ripple() {
  return RoundLens(19.6, 19.6, [](double r) {
    const double calm = std::min(1.0, (19.6 - r) / 4.0);
    return r + 7.0 * std::sin(r * 0.8) * calm * calm;
  });
}

LensRule Twirl() {
  return [](double dx, double dy, double r) {
    if (r >= 19.6) return Keep();
    const double t = 1.0 - r / 19.6;
    const double a = 2.4 * t * t;
    return Source(dx * std::cos(a) - dy * std::sin(a), dx * std::sin(a) + dy * std::cos(a));
  };
}

// A cut gem: six facets, each showing the picture shifted outward along its
// own direction, with dark edges between the facets and round the stone; a
// small table in the middle magnifies.
LensRule Prism() {
  return [](double dx, double dy, double r) {
    if (r >= 19.6) return Keep();
    if (r >= 18.6) return Dark();
    if (r < 5.5) return Source(dx * 0.5, dy * 0.5);
    if (r < 6.5) return Dark();
    const double pi = 3.14159265358979323846;
    double angle = std::atan2(dy, dx) + pi / 6;  // facet edges at 30, 90, .. degrees
    if (angle < 0) angle += 2 * pi;
    const int facet = static_cast<int>(angle / (pi / 3)) % 6;
    const double edge = angle - facet * (pi / 3);
    if (std::min(edge, pi / 3 - edge) * r < 0.6) return Dark();
    const double dir = facet * (pi / 3);
    return Source(dx + 7.0 * std::cos(dir), dy + 7.0 * std::sin(dir));
  };
}

// Four-way mirror: every quarter shows the top-left quarter, mirrored.
LensRule Kaleidoscope() {
  return [](double dx, double dy, double) { return Source(-std::fabs(dx), -std::fabs(dy)); };
}

// Absolute offsets: cell (row, col) shows the screen pixel at where(row, col)
// (x, y), or keeps its value where that gives x < 0.
std::vector<uint8_t> OffsetTable(int rows, const std::function<void(int, int, int&, int&)>& where) {
  std::vector<uint8_t> block;
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < kSide; ++col) {
      int x = -1, y = -1;
      where(row, col, x, y);
      PutWord(block, x < 0 ? 0 : y * 320 + x);
    }
  }
  return block;
}

// 25 rows: the middle of the view at twice its size, in a rounded frame.
std::vector<uint8_t> Zoom() {
  return OffsetTable(25, [](int row, int col, int& x, int& y) {
    const int cx = std::min(col, kSide - 1 - col), cy = std::min(row, 24 - row);
    if (cx < 3 && cy < 3 && (3 - cx) * (3 - cx) + (3 - cy) * (3 - cy) > 9) return;
    x = 150 + col / 2;
    y = 54 + row / 2;
  });
}

// 40 rows: a round mirror that shows the 80 x 80 square round the centre of
// the screen, half size and reversed left to right.
std::vector<uint8_t> Mirror() {
  return OffsetTable(40, [](int row, int col, int& x, int& y) {
    const double dx = col - kCentre, dy = row - kCentre;
    if (dx * dx + dy * dy >= 19.6 * 19.6) return;
    x = 199 - 2 * col;
    y = 60 + 2 * row;
  });
}

struct Named {
  const char* name;
  int kind;
  std::function<std::vector<uint8_t>()> make;
};

const std::vector<Named>& Tables() {
  static const std::vector<Named> tables = {
      {"zoom", 4, Zoom},
      {"mirror", 5, Mirror},
      {"magnifier", 6, [] { return Lens(Magnifier()); }},
      {"fisheye", 6, [] { return Lens(FishEye()); }},
      {"twirl", 6, [] { return Lens(Twirl()); }},
      {"ripple", 6, [] { return Lens(Ripple()); }},
      {"prism", 6, [] { return Lens(Prism()); }},
      {"kaleidoscope", 6, [] { return Lens(Kaleidoscope()); }},
      {"pinch", 6, [] { return Lens(Pinch()); }},
  };
  return tables;
}

}  // namespace

std::vector<uint8_t> DrifterTable(const std::string& name) {
  for (const auto& t : Tables())
    if (name == t.name) return t.make();
  return {};
}

int DrifterTableKind(const std::string& name) {
  for (const auto& t : Tables())
    if (name == t.name) return t.kind;
  return 0;
}

std::vector<std::string> DrifterTableNames() {
  std::vector<std::string> names;
  for (const auto& t : Tables()) names.emplace_back(t.name);
  return names;
}

}  // namespace imgdata
