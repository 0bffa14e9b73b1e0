// The frame tables at start-up: loaded from the cache file, or computed,
// written to it and shown on the progress bar.
#include "platform/services/bgi.h"
#include "scene/frame_store.h"
#include "scene/frame_tables.h"
#include "scene/scene_frame.h"
#include "scene/shadow_text.h"
#include "support/files.h"
#include "support/text.h"

namespace demo {
namespace {

constexpr char kLightShade = char(177);
constexpr char kFullBlock = char(219);

// The progress bar under the title texts. Each state is on the screen for
// at least one retrace, so the bar is seen to fill however fast the tables
// are computed.
void DrawProgressBar(const support::Str255& bar) {
  ShadowText(159, 140, bar, 31);
  WaitForRetraceEnd();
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
