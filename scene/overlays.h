// The overlays painted into the source picture, one step a frame: growing
// rectangles, an image spray or a grid of tiles (modes 1, 2, 3; modes 0
// and 4 paint nothing). The state lives with the shared demo state.
#pragma once
#include <cstdint>

namespace demo {

// A new random overlay: colour, step, direction, tile and mode.
void ChooseOverlay();
// One step of the current overlay into VirtualScreen, which the caller
// points at sceneBuffer.
void StepOverlay();

}  // namespace demo
