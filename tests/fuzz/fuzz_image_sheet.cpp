// The image sheet: loaded as the demo loads it, then every image drawn by
// every draw the show gives it, at the corners of its places, and the
// drifter's blocks in a fall of each kind.
#include "gfx/graphics_daemon.h"
#include "gfx/image_sheet.h"
#include "gfx/image_sheet_file.h"
#include "platform/devices/memory.h"
#include "platform/services/bgi.h"
#include "scene/demo_state.h"
#include "scene/drifter.h"
#include "shell/lifecycle.h"
#include "tests/fuzz/fuzz_machine.h"

namespace {

void DrawEverywhere(gfx::ImageRecord image, bool magnified) {
  if (!image) return;
  for (auto [px, py] : {std::pair<int16_t, int16_t>{0, 0}, {239, 180}, {299, 179}, {0, 100}, {-1, -1}}) {
    const int16_t x = px, y = py;
    gfx::DrawImageOffset(x, y, image, 240);
    gfx::DrawImageTransparent(x, y, image);
    gfx::DrawImageXor(x, y, image);
    if (magnified) {
      fuzz::Survives([&] { gfx::DrawImage2x(x, y, image, 240); });
      fuzz::Survives([&] { gfx::DrawImage4x(x, y, image, 240); });
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartMachine();
  demo::InitModules();
  demo::sceneBuffer = pc::HeapAlloc(demo::kSceneBufferBytes);
  fuzz::WriteFile(gfx::kImageSheetName, data, size);
  gfx::DrifterBlocks[0] = pc::HeapAlloc(gfx::kDrifterScratchBytes);
  if (fuzz::Survives([] { gfx::LoadImageSheet(); })) {
    for (int k = 0; k < gfx::kKindEntries; ++k) DrawEverywhere(gfx::KindImages[k], k < gfx::kKindsShown);
    for (gfx::ImageRecord wing : gfx::WingImages) DrawEverywhere(wing, false);
    for (gfx::ImageRecord tile : gfx::TileImages) DrawEverywhere(tile, true);
    pc::PutImageCopy(123, 20, gfx::TitleLogo);
    for (int16_t kind = 1; kind <= 12; ++kind) {
      demo::StartDrifter();
      demo::drifterKind = kind;
      for (int row = 0; row < 200 && demo::drifterKind; ++row) demo::StepDrifter();
    }
  }
  fuzz::StopMachine();
  return 0;
}
