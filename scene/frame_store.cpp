#include "scene/frame_store.h"

#include <cstring>

#include "platform/bgi.h"
#include "platform/memory.h"
#include "scene/frame_tables.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/text.h"
#include "xms/xms.h"

namespace demo {

FrameSlot frameSlots[lastTableIndex + 1];

namespace {

constexpr char kLightShade = char(177);
constexpr char kFullBlock = char(219);
constexpr uint16_t kXmsBlockKb = 32;

void FailOnXmsError() {
  if (xms::XmsLastError != 0) support::Fatal("XMS: " + xms::XmsErrorText(xms::XmsLastError));
}

// The progress bar under the title texts, with its shadow one pixel lower
// in the same colour block at half the index.
void DrawProgressBar(const support::Str255& bar) {
  constexpr uint8_t colour = 31;
  pc::SetDrawColour(uint8_t((colour & 0xF0) | ((colour & 0x0F) >> 1)));
  pc::TextAt(159, 141, bar);
  pc::SetDrawColour(colour);
  pc::TextAt(159, 140, bar);
}

void RebuildTables() {
  support::Handle file = support::OpenWrite(kFrameCacheName);
  const support::Str255 empty = support::Repeated(kLightShade, lastTableIndex + 1);
  for (int32_t i = 0; i <= lastTableIndex; ++i) {
    currentTable = uint16_t(i);
    GenerateFrameTable();
    StoreFrameTable(frameSlots[i], sceneBuffer);
    // A failed write goes unnoticed: a short file is rebuilt next time.
    uint16_t count = uint16_t(kFrameTableBytes);
    support::WriteBlock(file, sceneBuffer, count);
    support::Str255 bar = empty;
    for (int32_t k = 0; k <= i; ++k) bar[size_t(k)] = kFullBlock;
    DrawProgressBar(bar);
  }
  support::CloseHandle(file);
}

void LoadTables() {
  support::Handle file = support::OpenRead(kFrameCacheName);
  for (int32_t i = 0; i <= lastTableIndex; ++i) {
    uint16_t count = uint16_t(kFrameTableBytes);
    support::ReadBlock(file, sceneBuffer, count);
    StoreFrameTable(frameSlots[i], sceneBuffer);
  }
  support::CloseHandle(file);
}

}  // namespace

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

void PrepareFrameTables() {
  DrawProgressBar(support::Repeated(kLightShade, lastTableIndex + 1));
  if (!support::FileExists(kFrameCacheName) ||
      support::FileSizeOf(kFrameCacheName) < kFrameCacheBytes) {
    RebuildTables();
  } else {
    LoadTables();
  }
}

}  // namespace demo
