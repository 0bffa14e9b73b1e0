// The palette file, read as the demo reads it.
#include "gfx/graphics_daemon.h"
#include "gfx/palette_file.h"
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartMachine();
  gfx::GraphicsDaemonInit();
  fuzz::WriteFile(gfx::kPaletteFileName, data, size);
  fuzz::Survives([] { gfx::LoadPaletteFile(gfx::kPaletteFileName); });
  fuzz::StopMachine();
  return 0;
}
