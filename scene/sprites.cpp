#include "scene/sprites.h"

#include <iterator>

#include "gfx/daemon.h"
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

void DrawIfLoaded(int32_t x, int32_t y, gfx::ImageRecord image) {
  if (image) gfx::DrawImageTransparent(int16_t(x), int16_t(y), image);
}

// One unit toward the target, as the steering does it.
void Steer(int16_t& v, int16_t target) {
  if (v < target) ++v;
  if (v > target) --v;
}

}  // namespace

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

    s.x = Real6(s.x.value() + Ext80(s.vx) / 8);
    if (s.x.value() < Ext80(0)) {
      s.x = Real6(0);
      s.targetVx = int16_t(-s.targetVx);
      s.vx = int16_t(-s.vx);
    }
    if (s.x.value() > Ext80(239)) {
      s.x = Real6(239);
      s.targetVx = int16_t(-s.targetVx);
      s.vx = int16_t(-s.vx);
    }
    s.y = Real6(s.y.value() + Ext80(s.vy) / 8);
    if (s.y.value() < Ext80(0)) {
      s.y = Real6(0);
      s.targetVy = int16_t(-s.targetVy);
      s.vy = int16_t(-s.vy);
      ChooseSpriteKind(n);
    }
    if (s.y.value() > Ext80(180)) {
      s.y = Real6(180);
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
    int32_t px = support::RoundEven(s.x.value());
    int32_t py = support::RoundEven(s.y.value());
    DrawIfLoaded(px, py, gfx::WingImages[frame]);
    if (s.kind < std::size(gfx::KindImages)) DrawIfLoaded(px + 30, py, gfx::KindImages[s.kind]);
  }
}

}  // namespace demo
