// The drifter: a 40-pixel-wide block that now and then falls through the
// scene one row a frame, swaying on a sine curve, in one of twelve kinds.
#pragma once
#include <cstdint>

#include "support/real6.h"

namespace demo {

// drifterKind (0 idle, 1..12 falling) lives with the shared demo state.
extern int16_t drifterRow;            // screen row of the block's top edge
extern support::Real6 drifterPhase;   // sway phase, +1 a step

// Idle above the screen, as at start.
void DrifterInit();

// A new drifter at the top with a random kind and phase; draws nothing.
void StartDrifter();
// Advances the drifter one row and draws it into VirtualScreen; while idle,
// starts one with probability 1/450.
void StepDrifter();

}  // namespace demo
