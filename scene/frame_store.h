// The frame store: one copy of each of the seven frame tables, in a
// conventional block or an extended-memory block, for the whole run.
#pragma once
#include <cstdint>

#include "scene/demo_state.h"
#include "scene/frame_cache_file.h"

namespace demo {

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

// Copies the 32,000 bytes at `source` (a conventional block) into the slot:
// a conventional block while one is free, else an extended block.
void StoreFrameTable(FrameSlot& slot, const uint8_t* source);
// Copies the slot's table over the first 32,000 bytes of sceneBuffer; an
// empty slot leaves it as it is.
void FetchFrameTable(const FrameSlot& slot);
// Fills the seven slots at start-up from the cache file, or computes the
// tables, writes the cache file and fills the progress bar as it goes.
void PrepareFrameTables();

static_assert(kFrameTableCount == lastTableIndex + 1);

}  // namespace demo
