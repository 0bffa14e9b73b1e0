// The graphics daemon's inner loops and the library's text; the magnified
// draws beside their true limit, a memset of the same area.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gfx/graphics_daemon.h"
#include "gfx/image_sheet.h"
#include "platform/services/bgi.h"
#include "platform/machine.h"

namespace {

// Each benchmark declares one as its first local, ahead of the state loop, so start-up and
// shutdown fall outside the timed iterations and the machine outlives every draw.
struct GfxMachine {
  GfxMachine() {
    pc::MachineConfig cfg;
    cfg.headless = true;
    pc::MachineInit(cfg);
    gfx::GraphicsDaemonInit();
  }
  ~GfxMachine() { pc::MachineShutdown(); }
};

// The header carries only the low byte of each size less one, so w and h must lie in 1 to 256.
// Pixels run 0, 17, 18, 0, 20 and so on: every third is 0, 134 of the 400 in a 20 x 20 image.
std::vector<uint8_t> Image(int w, int h) {
  std::vector<uint8_t> r = {uint8_t(w - 1), 0, uint8_t(h - 1), 0};
  for (int i = 0; i < w * h; ++i) r.push_back(uint8_t(i % 3 ? 16 + i % 100 : 0));
  return r;
}

void BM_DrawImageTransparent20x20(benchmark::State& state) {
  GfxMachine m;
  auto img = Image(20, 20);
  int16_t x = 0;
  for (auto _ : state) {
    gfx::DrawImageTransparent(x, 50, img.data());
    // Steps 0, 7, ... 294, 1, ...: as 7 and 300 share no factor, all 300 columns come up, and the
    // image's right edge reaches 318 at most.
    x = int16_t((x + 7) % 300);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 400);
}
BENCHMARK(BM_DrawImageTransparent20x20);

// A 20 x 20 image magnified by the scale (a fifth of it transparent).
void BM_DrawImageMagnified(benchmark::State& state) {
  GfxMachine m;
  auto img = Image(20, 20);
  const int scale = int(state.range(0));
  for (auto _ : state) {
    if (scale == 2) gfx::DrawImage2x(100, 60, img.data(), 240);
    else gfx::DrawImage4x(100, 60, img.data(), 240);
    benchmark::ClobberMemory();
  }
  // Counts target pixels, 1,600 at scale 2 and 6,400 at 4, matching the side * side of
  // BM_MemsetArea so that the two rates compare directly.
  state.SetItemsProcessed(int64_t(state.iterations()) * 400 * scale * scale);
}
BENCHMARK(BM_DrawImageMagnified)->Arg(2)->Arg(4);

// The same area of the virtual screen filled row by row.
void BM_MemsetArea(benchmark::State& state) {
  GfxMachine m;
  const size_t side = size_t(20 * state.range(0));
  uint8_t c = 0;
  for (auto _ : state) {
    // Starts at column 100, row 60, as the magnified draws do; at side 80 it ends at column 179,
    // row 139, inside the picture.
    for (size_t row = 0; row < side; ++row) std::memset(gfx::VirtualScreen + (60 + row) * 320 + 100, c, side);
    ++c;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(side * side));
}
BENCHMARK(BM_MemsetArea)->Arg(2)->Arg(4);

void BM_FillRectWholeScreen(benchmark::State& state) {
  GfxMachine m;
  uint8_t c = 0;
  for (auto _ : state) gfx::FillRect(0, 0, 319, 199, c++);
  // Both corners are included: 320 x 200 one-byte pixels.
  state.SetBytesProcessed(int64_t(state.iterations()) * 64000);
}
BENCHMARK(BM_FillRectWholeScreen);

void BM_SetPaletteFast(benchmark::State& state) {
  GfxMachine m;
  gfx::PaletteTable table{};
  for (auto _ : state) gfx::SetPaletteFast(table);
}
BENCHMARK(BM_SetPaletteFast);

void BM_TextAt28Characters(benchmark::State& state) {
  GfxMachine m;
  pc::SetTextAlign(pc::kCenterText, pc::kTopText);
  for (auto _ : state) pc::TextAt(159, 130, "======= Initializing =======");
}
BENCHMARK(BM_TextAt28Characters);

}  // namespace
