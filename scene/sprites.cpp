#include "scene/sprites.h"

#include <bit>
#include <iterator>

#include "gfx/graphics_daemon.h"
#include "gfx/image_sheet.h"
#include "platform/services/bios.h"
#include "platform/services/runtime.h"
#include "scene/demo_state.h"

namespace demo {

Sprite sprites[kSpriteTotal + 1];

namespace {

using support::Ext80;
using support::Real6;

int16_t RandomVelocity() { return int16_t(int32_t(pc::Random(33)) - 16); }

void DrawIfLoaded(int32_t x, int32_t y, gfx::ImageRecord image, const gfx::TransparentShape& shape) {
  if (image) gfx::DrawImageTransparent(int16_t(x), int16_t(y), image, shape);
}

// One unit toward the target, as the steering does it.
void Steer(int16_t& v, int16_t target) {
  if (v < target) ++v;
  if (v > target) --v;
}

// Positions move by eighths of a pixel from whole starts and whole bounds,
// so every position reached is a whole number of eighths. Held as such, the
// step is exact integer arithmetic, the same value the extended sum gives.

// p as a whole number of eighths, when it is one within the limit: read
// from its bits, p = m 2^(e - 16383 - 63), so 8p = m / 2^(16383 + 60 - e).
bool ToEighths(Real6 p, int32_t& eighths) {
  const uint64_t m = p.value().Mantissa();
  const uint16_t se = p.value().SignExponent();
  if (m == 0) {  // a Real6 0 is +0
    eighths = 0;
    return true;
  }
  const int shift = 16383 + 60 - (se & 0x7FFF);
  // 8p below 2^24 and at least 1 (m's top bit is set), and no bits below.
  if (shift < 40 || shift > 63 || (m & ((uint64_t(1) << shift) - 1)) != 0) return false;
  const int32_t magnitude = int32_t(m >> shift);
  eighths = (se & 0x8000) ? -magnitude : magnitude;
  return true;
}

// A whole number of eighths below 2^24 in magnitude into p: exact, its
// bits built as ToEighths reads them.
void SetEighths(Real6& p, int32_t eighths) {
  if (eighths == 0) {
    p = Real6();
    return;
  }
  const uint64_t magnitude = uint64_t(eighths < 0 ? -int64_t(eighths) : eighths);
  const int shift = std::countl_zero(magnitude);
  p.SetExactBits(uint16_t((eighths < 0 ? 0x8000 : 0) | (16383 + 60 - shift)), magnitude << shift);
}

// Eighths to whole pixels, ties to even.
int32_t RoundEighths(int32_t eighths) {
  const int32_t whole = eighths >> 3, rest = eighths & 7;
  return whole + (rest > 4 || (rest == 4 && (whole & 1)));
}

// The step of a position off the eighths (only ever set from outside), in
// extended precision as the rule states it.
[[gnu::noinline, gnu::cold]] bool MoveAxisExtended(Real6& p, int16_t v, int16_t hi, int32_t& rounded) {
  p = Real6(p.value() + Ext80(v) / 8);
  bool bounced = false;
  if (p.value() < Ext80(0)) {
    p = Real6(0);
    bounced = true;
  }
  if (p.value() > Ext80(hi)) {
    p = Real6(hi);
    bounced = true;
  }
  rounded = support::RoundEven(p.value());
  return bounced;
}

// MoveAxis, inline in the flock's loop: the extended step out of line.
[[gnu::always_inline]] inline bool StepAxis(Real6& p, int16_t v, int16_t hi, int32_t& rounded) {
  int32_t eighths;
  if (!ToEighths(p, eighths)) return MoveAxisExtended(p, v, hi, rounded);
  eighths += v;
  const bool below = eighths < 0, above = eighths > hi * 8;
  if (below) eighths = 0;
  if (above) eighths = hi * 8;
  SetEighths(p, eighths);
  rounded = RoundEighths(eighths);
  return below || above;
}

}  // namespace

bool MoveAxis(Real6& p, int16_t v, int16_t hi, int32_t& rounded) { return StepAxis(p, v, hi, rounded); }

void SpriteFlockInit() {
  for (Sprite& s : sprites) s = Sprite{};
}

void InitSprites() {
  for (int n = 1; n <= kSpriteTotal; ++n) {
    Sprite& s = sprites[n];
    s.x = Real6(int(pc::Random(240)));
    s.kind = uint16_t(pc::Random(kSpriteKinds));
    s.wing = uint16_t(pc::Random(4));
    s.y = pc::Random(2) == 0 ? Real6(20) : Real6(200);
    s.vx = int16_t(int32_t(pc::Random(5)) - 2);
    s.vy = int16_t(int32_t(pc::Random(5)) - 2);
    s.targetVx = RandomVelocity();
    s.targetVy = RandomVelocity();
  }
}

void ChooseSpriteKind(int n) {
  Sprite& s = sprites[n];
  if (pc::Random(3) == 0) {
    s.kind = uint16_t(pc::Random(kSpriteKinds));
    return;
  }
  int tally[kSpriteKinds] = {};
  for (int i = 1; i <= spriteCount && i <= kSpriteTotal; ++i)
    if (i != n && sprites[i].kind < kSpriteKinds) ++tally[sprites[i].kind];
  int best = 0;
  uint16_t best_kind = 0;
  for (uint16_t k = 0; k < kSpriteKinds; ++k) {
    if (tally[k] > best) {
      best = tally[k];
      best_kind = k;
    }
  }
  s.kind = best_kind;
}

void StepSprites() {
  for (int n = 1; n <= spriteCount && n <= kSpriteTotal; ++n) {
    Sprite& s = sprites[n];
    if (++s.wing == 4) s.wing = 0;
    if (pc::Random(800) == 0) ChooseSpriteKind(n);
    if (syncSpriteFrames) s.wing = animPhase;
    // The wings beat 0, 1, 2, 1.
    uint16_t frame = s.wing <= 2 ? s.wing : (s.wing == 3 ? 1 : 0);

    int32_t px, py;
    if (StepAxis(s.x, s.vx, 239, px)) {
      s.targetVx = int16_t(-s.targetVx);
      s.vx = int16_t(-s.vx);
    }
    if (StepAxis(s.y, s.vy, 180, py)) {
      s.targetVy = int16_t(-s.targetVy);
      s.vy = int16_t(-s.vy);
      ChooseSpriteKind(n);
    }
    if (pc::Random(150) == 0) {
      s.targetVx = RandomVelocity();
      s.targetVy = RandomVelocity();
    }
    if ((pc::TickCount() & 0xFFFF) % 4 == 0) {
      Steer(s.vx, s.targetVx);
      Steer(s.vy, s.targetVy);
    }
    DrawIfLoaded(px, py, gfx::WingImages[frame], gfx::WingShapes[frame]);
    if (s.kind < std::size(gfx::KindImages))
      DrawIfLoaded(px + 30, py, gfx::KindImages[s.kind], gfx::KindShapes[s.kind]);
  }
}

}  // namespace demo
