// The frame store: one copy of each of the seven frame tables, in a
// conventional block or an extended-memory block, for the whole run.
#pragma once
#include <cstdint>

#include "scene/demo_state.h"

namespace demo {

constexpr uint32_t kFrameTableBytes = 32000;

struct FrameSlot {
  uint16_t kind = 0;        // 0 empty, 1 conventional block, 2 extended block
  uint8_t* block = nullptr; // kind 1
  uint16_t handle = 0;      // kind 2
};

extern FrameSlot frameSlots[lastTableIndex + 1];

// Marks every slot empty (StartUp does this before anything can fail).
void ClearFrameSlots();
// Frees every slot's storage by its kind; kinds stay as they are.
void ReleaseFrameSlots();

}  // namespace demo
