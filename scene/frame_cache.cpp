// The frame tables at start-up: loaded from the cache file, or computed,
// written to it and shown on the progress bar.
#include "platform/services/bgi.h"
#include "scene/frame_store.h"
#include "scene/frame_tables.h"
#include "scene/scene_frame.h"
#include "scene/shadow_text.h"
#include "support/files.h"
#include "support/sha256.h"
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

// The file is written under a temporary name and renamed into place only
// when every table was written, so a full disk or a crash leaves the old
// file or none, never a part of one.
void RebuildTables() {
  support::DeleteFile(kFrameCacheTempName);
  support::Handle file = support::OpenWrite(kFrameCacheTempName);
  bool written = file != support::kBadHandle;
  const support::Str255 empty = support::Repeated(kLightShade, lastTableIndex + 1);
  for (int32_t i = 0; i <= lastTableIndex; ++i) {
    currentTable = uint16_t(i);
    GenerateFrameTable();
    StoreFrameTable(frameSlots[i], sceneBuffer);
    uint16_t count = uint16_t(kFrameTableBytes);
    support::WriteBlock(file, sceneBuffer, count);
    written = written && count == kFrameTableBytes;
    support::Str255 bar = empty;
    for (int32_t k = 0; k <= i; ++k) bar[size_t(k)] = kFullBlock;
    DrawProgressBar(bar);
  }
  support::CloseHandle(file);
  if (!written || !support::RenameFile(kFrameCacheTempName, kFrameCacheName))
    support::DeleteFile(kFrameCacheTempName);
}

// A cache of the right size may still be damaged (random bytes, zeros an
// unsynced write left, entries changed within their range, tables out of
// order): it is trusted only when its tables are exactly the generator's.
// Reads the tables through sceneBuffer.
bool CacheIntact() {
  support::Handle file = support::OpenRead(kFrameCacheName);
  bool read = file != support::kBadHandle;
  support::Sha256 digest;
  for (int32_t i = 0; read && i <= lastTableIndex; ++i) {
    uint16_t count = uint16_t(kFrameTableBytes);
    support::ReadBlock(file, sceneBuffer, count);
    read = count == kFrameTableBytes;
    digest.Add(sceneBuffer, count);
  }
  support::CloseHandle(file);
  return read && digest.Hex() == kFrameCacheSha256;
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
      support::FileSizeOf(kFrameCacheName) < kFrameCacheBytes || !CacheIntact()) {
    RebuildTables();
  } else {
    LoadTables();
  }
}

}  // namespace demo
