// The frame table cache: the input, repeated to the cache's size, is loaded
// (or found damaged and built again), and every table is drawn as a frame
// of the scene at the widest shifts.
#include <vector>

#include "gfx/graphics_daemon.h"
#include "platform/devices/memory.h"
#include "platform/services/bgi.h"
#include "scene/demo_state.h"
#include "scene/frame_store.h"
#include "scene/scene_frame.h"
#include "shell/lifecycle.h"
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::StartMachine();
  demo::InitModules();
  demo::ClearFrameSlots();
  demo::sceneBuffer = pc::HeapAlloc(demo::kSceneBufferBytes);
  std::vector<uint8_t> file(size_t(demo::kFrameCacheBytes) + size % 7);
  for (size_t i = 0; i < file.size(); ++i) file[i] = data[i % size];
  fuzz::WriteFile(demo::kFrameCacheName, file.data(), file.size());
  fuzz::Survives([] {
    demo::PrepareFrameTables();
    for (const demo::FrameSlot& slot : demo::frameSlots) {
      demo::FetchFrameTable(slot);
      demo::DrawSceneFrame(0, 0);
      demo::DrawSceneFrame(319, 39);
    }
  });
  demo::ReleaseFrameSlots();
  fuzz::StopMachine();
  return 0;
}
