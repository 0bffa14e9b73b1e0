#include "scene/frame_store.h"

#include "platform/memory.h"
#include "xms/xms.h"

namespace demo {

FrameSlot frameSlots[lastTableIndex + 1];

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

}  // namespace demo
