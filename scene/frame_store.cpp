/*
 * Keeps frame tables in whichever memory has room and copies one into sceneBuffer on demand. The
 * kind recorded when a table is stored decides how it is later fetched and freed.
 */
#include "scene/frame_store.h"

#include <cstring>

#include "platform/devices/memory.h"
#include "support/fatal.h"
#include "xms/xms.h"

namespace demo {

FrameSlot frameSlots[lastTableIndex + 1];

namespace {

// 32 KB is 32,768 bytes, enough for one table of 32,000.
constexpr uint16_t kXmsBlockKb = 32;

void FailOnXmsError() {
  if (xms::XmsLastError != 0) support::Fatal("XMS: " + xms::XmsErrorText(xms::XmsLastError));
}

}  // namespace

// Forgets blocks and handles without freeing them, so slots in use need ReleaseFrameSlots first.
void ClearFrameSlots() {
  for (FrameSlot& s : frameSlots) s = FrameSlot{};
}

void ReleaseFrameSlots() {
  for (FrameSlot& s : frameSlots) {
    if (s.kind == 1) {
      pc::HeapFree(s.block, kFrameTableBytes);
      s.block = nullptr;  // a second release must not free it again
    } else if (s.kind == 2) {
      xms::XmsFree(s.handle);
    }
  }
}

// Overwrites the slot's old block or handle without freeing it, so the slot should hold no
// storage.
void StoreFrameTable(FrameSlot& slot, const uint8_t* source) {
  if (pc::HeapMaxAvail() >= kFrameTableBytes) {
    slot.kind = 1;
    slot.block = pc::HeapAlloc(kFrameTableBytes);
    std::memcpy(slot.block, source, kFrameTableBytes);
    return;
  }
  slot.handle = xms::XmsAlloc(kXmsBlockKb);
  slot.kind = 2;
  FailOnXmsError();
  xms::XmsStore(source, slot.handle, kFrameTableBytes);
}

void FetchFrameTable(const FrameSlot& slot) {
  if (slot.kind == 1) {
    std::memcpy(sceneBuffer, slot.block, kFrameTableBytes);
  } else if (slot.kind == 2) {
    xms::XmsFetch(slot.handle, sceneBuffer, kFrameTableBytes);
    FailOnXmsError();
  }
}

}  // namespace demo
