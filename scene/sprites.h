// The sprite flock: 32 sprites, each a wing frame and a kind image side by
// side, drifting with steered velocities and bouncing off their area.
#pragma once
#include <cstdint>

#include "support/real6.h"

namespace demo {

struct Sprite {
  support::Real6 x;      // left edge of the wing frame, 0..239
  support::Real6 y;      // top edge, 0..180
  uint16_t kind = 0;     // KindImages index 0..26
  int16_t vx = 0;        // eighths of a pixel per frame
  int16_t vy = 0;
  int16_t targetVx = 0;  // what vx steers toward
  int16_t targetVy = 0;
  uint16_t wing = 0;     // wing animation counter 0..3
};

constexpr int kSpriteTotal = 32;
constexpr uint16_t kSpriteKinds = 27;
// Numbered 1..32 as the keys and counts refer to them; entry 0 is unused.
extern Sprite sprites[kSpriteTotal + 1];

// Every sprite zeroed, as before StartUp.
void SpriteFlockInit();
// Random start values for all 32 sprites.
void InitSprites();
// Moves and draws sprites 1..spriteCount into VirtualScreen.
void StepSprites();
// One axis of a step: p + v/8 stored back as a Real6, then held inside
// 0..hi. Returns whether it bounced (p clamped to 0 or hi). `rounded` is the
// new p rounded to the nearest whole pixel, ties to even.
bool MoveAxis(support::Real6& p, int16_t v, int16_t hi, int32_t& rounded);
// A new kind for sprite n: one time in three a random one, else the kind
// most common among the other visible sprites.
void ChooseSpriteKind(int n);

}  // namespace demo
