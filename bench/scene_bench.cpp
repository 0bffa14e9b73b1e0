// The show's heavy paths, each beside its true limit (the frame beside the
// memory work it cannot do without) or a plain copy of as many bytes.
#include <benchmark/benchmark.h>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench/bench_support.h"
#include "gfx/graphics_daemon.h"
#include "gfx/image_sheet.h"
#include "platform/services/bios.h"
#include "platform/services/console.h"
#include "platform/machine.h"
#include "platform/devices/memory.h"
#include "platform/services/runtime.h"
#include "scene/composition.h"
#include "scene/demo_state.h"
#include "scene/drifter.h"
#include "scene/frame_store.h"
#include "scene/frame_tables.h"
#include "scene/landscape.h"
#include "scene/palettes.h"
#include "scene/scene_frame.h"
#include "scene/sprites.h"
#include "xms/xms.h"

namespace {

std::vector<uint8_t> Image(uint16_t w, uint16_t h, uint8_t colour) {
  std::vector<uint8_t> r = {uint8_t(w - 1), 0, uint8_t(h - 1), 0};
  for (int i = 0; i < w * h; ++i) r.push_back(i % 5 ? colour : 0);
  return r;
}

// A headless machine with the scene's modules and images, in a folder of
// its own for the cache file.
struct Show {
  std::filesystem::path dir, old;
  std::vector<uint8_t> wing, kind, tile, scratch, lens;

  Show() {
    pc::MachineConfig cfg;
    cfg.headless = true;
    cfg.time_of_day_s = 12 * 3600;
    pc::MachineInit(cfg);
    pc::ConsoleCapture(true);
    pc::SetRandSeed(7);
    dir = bench::ScratchFolder::Path() / "show";
    std::filesystem::create_directories(dir);
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    gfx::GraphicsDaemonInit();
    demo::DemoStateInit();
    demo::ClearFrameSlots();
    demo::InitLandscape();
    xms::XmsInit();
    demo::sceneBuffer = pc::HeapAlloc(demo::kSceneBufferBytes);
    wing = Image(24, 16, 120);
    kind = Image(20, 16, 60);
    tile = Image(20, 20, 7);
    scratch.assign(gfx::kDrifterScratchBytes, 0);
    lens.assign(3200, 0);
    for (size_t i = 0; i < 1600; ++i) lens[2 * i] = uint8_t(i % 7);
    // Every image of the sheet in this show's own memory: none may point
    // into an earlier show's machine.
    gfx::ImageSheetInit();
    for (auto& p : gfx::WingImages) p = wing.data();
    for (auto& p : gfx::KindImages) p = kind.data();
    for (auto& p : gfx::TileImages) p = tile.data();
    gfx::DrifterBlocks[0] = scratch.data();
    for (int k = 1; k <= 3; ++k) gfx::DrifterBlocks[k] = kind.data();
    for (int k = 4; k <= 12; ++k) gfx::DrifterBlocks[k] = lens.data();
    for (uint32_t i = 32000; i < 64000; ++i) demo::sceneBuffer[i] = uint8_t(pc::Random(128));
    demo::currentTable = 2;
    demo::GenerateFrameTable();
  }
  ~Show() {
    gfx::ImageSheetInit();
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
    pc::ConsoleCapture(false);
    pc::MachineShutdown();
  }
  // The built image sheet in place of the plain images above: the sprites'
  // real sizes and shapes and the real drifter blocks.
  void LoadSheet() {
    std::filesystem::copy_file(std::filesystem::path(ODEMO_DATA_DIR) / "AMBER.IMG", dir / "AMBER.IMG");
    gfx::LoadImageSheet();
    gfx::DrifterBlocks[0] = scratch.data();
  }
  void FillSlots() {
    for (int t = 0; t < 7; ++t) {
      demo::currentTable = uint16_t(t);
      demo::GenerateFrameTable();
      demo::StoreFrameTable(demo::frameSlots[t], demo::sceneBuffer);
    }
  }
};

void Copy(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0));
  // One buffer, source and target half a page apart: some copy routines
  // slow down badly when the two lie a whole number of pages apart.
  std::vector<uint8_t> buffer(2 * bytes + 8192, 1);
  uint8_t* source = buffer.data();
  uint8_t* target = buffer.data() + ((bytes + 4095) / 4096) * 4096 + 2048;
  for (auto _ : state) {
    std::memcpy(target, source, bytes);
    benchmark::DoNotOptimize(target);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_GenerateFrameTable(benchmark::State& state) {
  Show show;
  demo::currentTable = uint16_t(state.range(0));
  for (auto _ : state) {
    demo::GenerateFrameTable();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * demo::kFrameTableBytes);
}
BENCHMARK(BM_GenerateFrameTable)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// All seven tables from scratch, as a start without the cache file computes
// them.
void BM_AllFrameTables(benchmark::State& state) {
  Show show;
  for (auto _ : state) {
    for (uint16_t t = 0; t <= demo::lastTableIndex; ++t) {
      demo::currentTable = t;
      demo::GenerateFrameTable();
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * demo::kFrameCacheBytes);
}
BENCHMARK(BM_AllFrameTables)->Unit(benchmark::kMillisecond);
BENCHMARK(Copy)->Name("memcpy/32000")->Arg(32000);

void BM_PrepareFrameTables(benchmark::State& state) {
  Show show;
  const bool load = state.range(0) == 1;
  if (load) demo::PrepareFrameTables();  // writes the cache file
  for (auto _ : state) {
    state.PauseTiming();
    demo::ReleaseFrameSlots();
    demo::ClearFrameSlots();
    if (!load) std::filesystem::remove("AMBER.TAB");
    state.ResumeTiming();
    demo::PrepareFrameTables();
  }
  state.SetLabel(load ? "load" : "build");
  state.SetBytesProcessed(int64_t(state.iterations()) * demo::kFrameCacheBytes);
}
BENCHMARK(BM_PrepareFrameTables)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Copy)->Name("memcpy/224000")->Arg(224000);

// The memory work of a frame's view and no more, its true limit: the
// gathers through the real frame table (12,800, one a cell; 6,400 at low
// resolution, every other table row; each cell's two bytes with two-pixel
// sampling), the gathered bytes stored as pixel pairs into the view and its
// mirror (51,200 bytes; at low resolution half of them copies of the row
// before), and the 51,200-byte copy onto the display.
struct ViewWork {
  bool low = false, twoPixels = false;
};

// Eight gathered bytes stored as sixteen, each doubled into its pair, into
// the view and (bit 7 set) into the mirror.
inline void StorePairs(uint8_t* view, uint8_t* mirror, uint64_t eight) {
#if defined(__SSE2__) && defined(__x86_64__)
  __m128i pairs = _mm_cvtsi64_si128(int64_t(eight));
  pairs = _mm_unpacklo_epi8(pairs, pairs);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(view), pairs);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(mirror), _mm_or_si128(pairs, _mm_set1_epi8(char(0x80))));
#else
  for (int half = 0; half < 2; ++half, eight >>= 32) {
    uint64_t pixels = 0;
    for (int b = 0; b < 4; ++b) pixels |= ((eight >> (8 * b)) & 0xFF) * 0x0101 << (16 * b);
    const uint64_t mirrored = pixels | 0x8080808080808080u;
    std::memcpy(view + 8 * half, &pixels, 8);
    std::memcpy(mirror + 8 * half, &mirrored, 8);
  }
#endif
}

template <bool kTwoPixels>
void ViewBaselineRows(uint16_t shift, int16_t column, int rows) {
  const uint8_t* sb = demo::sceneBuffer;
  uint8_t* screen = gfx::VirtualScreen;
  // Eight bytes gathered into one word: eight cells' pixels, or four cells'
  // pairs with two-pixel sampling.
  constexpr int kCells = kTwoPixels ? 4 : 8;
  for (int k = 0; k < demo::kTableRows; k += rows) {
    const uint8_t* entries = sb + (k * demo::kTableColumns + column) * 2;
    uint8_t* view = screen + (20 + k) * 320;
    uint8_t* mirror = screen + (179 - k) * 320;
    for (int j = 0; j < 160; j += kCells, entries += 2 * kCells) {
      uint64_t eight = 0;
#pragma GCC unroll 8
      for (int b = 0; b < kCells; ++b) {
        uint16_t e;
        std::memcpy(&e, entries + 2 * b, 2);  // little-endian, as the table is
        const uint16_t o = uint16_t(e + shift);
        if constexpr (kTwoPixels)
          eight |= (uint64_t(sb[o]) | uint64_t(sb[uint16_t(o + 1)]) << 8) << (16 * b);
        else
          eight |= uint64_t(sb[o]) << (8 * b);
      }
      if constexpr (kTwoPixels) {
        const uint64_t mirrored = eight | 0x8080808080808080u;
        std::memcpy(view + 2 * j, &eight, 8);
        std::memcpy(mirror + 2 * j, &mirrored, 8);
      } else {
        StorePairs(view + 2 * j, mirror + 2 * j, eight);
      }
    }
    if (rows == 2) {
      std::memcpy(view + 320, view, 320);
      std::memcpy(mirror - 320, mirror, 320);
    }
  }
}

void ViewBaseline(ViewWork work, int16_t shift, int16_t column) {
  if (work.twoPixels)
    ViewBaselineRows<true>(uint16_t(shift), column, work.low ? 2 : 1);
  else
    ViewBaselineRows<false>(uint16_t(shift), column, work.low ? 2 : 1);
  std::memcpy(pc::DisplayMemory() + 20 * 320, gfx::VirtualScreen + 20 * 320, 51200);
  benchmark::ClobberMemory();
}

// The memory work of 32 sprites and a falling lens, and no more: each
// sprite's wing and kind pieces copied onto the screen (the draw blends
// them), and the lens's 1,600 gathers through its table, its 3,200-byte
// scratch block and 40 rows of 40 bytes stored.
void SpriteBaseline(int frameNumber) {
  uint8_t* screen = gfx::VirtualScreen;
  auto copy_pieces = [screen](int x, int y, const gfx::TransparentShape& shape) {
    uint8_t* corner = screen + y * 320 + x;
    const uint8_t* pixels = shape.pixels.data();
    for (const uint16_t at : shape.offsets) {
      std::memcpy(corner + at, pixels, 16);
      pixels += 16;
    }
  };
  for (int n = 1; n <= demo::kSpriteTotal; ++n) {
    const int x = (n * 7 + frameNumber) % 200, y = 20 + (n * 5) % 140;
    copy_pieces(x, y, gfx::WingShapes[n % 3]);
    copy_pieces(x + 30, y, gfx::KindShapes[demo::sprites[n].kind]);
  }
  const uint8_t* table = gfx::DrifterBlocks[8];
  uint8_t* scratch = gfx::DrifterBlocks[0];
  uint8_t samples[40 * 40];
  const uint16_t dest = uint16_t((20 + frameNumber % 140) * 320 + 140);
  for (int r = 0, i = 0; r < 40; ++r) {
    for (int c = 0; c < 40; ++c, ++i) {
      uint16_t w;
      std::memcpy(&w, table + 2 * i, 2);
      samples[i] = screen[uint16_t(dest + r * 320 + c + w)];
      const uint16_t word = uint16_t((w & 0xFF00) | samples[i]);
      std::memcpy(scratch + 2 * i, &word, 2);
    }
  }
  for (int r = 0; r < 40; ++r) std::memcpy(screen + dest + r * 320, samples + r * 40, 40);
  benchmark::ClobberMemory();
}

// Nanoseconds of one call of `frame` (given its number) over one round of
// kFramesPerRound calls from frame `first` on.
constexpr int kFramesPerRound = 200;  // a drifter falls in 199
template <typename Frame>
double RoundNanoseconds(Frame frame, int first) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = first; i < first + kFramesPerRound; ++i) frame(i);
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  return took.count() / kFramesPerRound;
}

// The shift and column of frame i, as the main loop's range of them.
int16_t ShiftOf(int i) { return int16_t(i % 319 + 1); }

void BM_FrameBaseline(benchmark::State& state) {
  Show show;
  int i = 0;
  for (auto _ : state) {
    ViewBaseline(ViewWork{}, ShiftOf(i), int16_t(ShiftOf(i) % 40));
    ++i;
  }
  state.SetLabel("gathers + view and mirror stores + copy");
}
BENCHMARK(BM_FrameBaseline)->Unit(benchmark::kMicrosecond);

// The floor under the limit, each piece of its memory work alone: the
// 12,800 gathers (summed, nothing stored), the 51,200 bytes of the view
// and mirror rows stored (a fill), and the 51,200-byte copy.
void BM_FrameFloor(benchmark::State& state) {
  Show show;
  const int64_t piece = state.range(0);
  const uint8_t* sb = demo::sceneBuffer;
  int i = 0;
  for (auto _ : state) {
    const uint16_t shift = uint16_t(ShiftOf(i)), column = uint16_t(ShiftOf(i) % 40);
    ++i;
    if (piece == 0) {
      uint64_t sum = 0;
      for (int k = 0; k < demo::kTableRows; ++k) {
        const uint8_t* entries = sb + (k * demo::kTableColumns + column) * 2;
#pragma GCC unroll 8
        for (int j = 0; j < 160; ++j) {
          uint16_t e;
          std::memcpy(&e, entries + 2 * j, 2);
          sum += sb[uint16_t(e + shift)];
        }
      }
      benchmark::DoNotOptimize(sum);
    } else if (piece == 1) {
      std::memset(gfx::VirtualScreen + 20 * 320, int(shift & 0x7F), 51200);
    } else {
      std::memcpy(pc::DisplayMemory() + 20 * 320, gfx::VirtualScreen + 20 * 320, 51200);
    }
    benchmark::ClobberMemory();
  }
  static const char* kLabels[] = {"12,800 gathers", "51,200 bytes stored", "51,200-byte copy"};
  state.SetLabel(kLabels[piece]);
}
BENCHMARK(BM_FrameFloor)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// 0 full resolution, 1 low resolution, 2 two-pixel sampling, 3 with 32
// sprites of the built image sheet and a falling lens drifter (kind 8).
// Time is the mean frame. x_baseline is the frame's time over its limit's,
// the limit doing the same memory work as the frame (its view's, and in 3
// its sprites' and lens's too), each the best of 40 rounds, the two sides'
// rounds taken in turn in the same run so that both see the machine alike;
// frame_us and baseline_us are those two best rounds.
void BM_DrawSceneFrame(benchmark::State& state) {
  Show show;
  const int64_t mode = state.range(0);
  if (mode == 3) show.LoadSheet();
  demo::lowResolution = mode == 1;
  demo::twoPixelSampling = mode == 2;
  demo::spriteCount = mode == 3 ? 32 : 0;
  demo::InitSprites();
  auto frame = [mode](int i) {
    if (mode == 3 && demo::drifterKind == 0) {
      demo::StartDrifter();
      demo::drifterKind = 8;
    } else if (mode != 3) {
      demo::drifterKind = 0;
    }
    demo::DrawSceneFrame(ShiftOf(i), int16_t(ShiftOf(i) % 40));
  };
  int i = 0;
  for (auto _ : state) frame(i++);

  const ViewWork work{mode == 1, mode == 2};
  auto baseline = [work, mode](int k) {
    ViewBaseline(work, ShiftOf(k), int16_t(ShiftOf(k) % 40));
    if (mode == 3) SpriteBaseline(k);
  };
  double best_frame = 1e300, best_baseline = 1e300;
  for (int round = 0; round < 40; ++round, i += kFramesPerRound) {
    best_baseline = std::min(best_baseline, RoundNanoseconds(baseline, i));
    best_frame = std::min(best_frame, RoundNanoseconds(frame, i));
  }
  state.counters["x_baseline"] = best_frame / best_baseline;
  state.counters["frame_us"] = best_frame / 1000;
  state.counters["baseline_us"] = best_baseline / 1000;
  static const char* kLabels[] = {"full", "low", "two-pixel", "32 sprites + drifter"};
  state.SetLabel(kLabels[mode]);
  // The view is written once into the virtual screen and once onto the display.
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * 51200);
}
BENCHMARK(BM_DrawSceneFrame)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_NewSceneEllipses(benchmark::State& state) {
  Show show;
  show.FillSlots();
  demo::InitPalettes();
  uint32_t seed = 1;
  for (auto _ : state) {
    state.PauseTiming();
    // A seed whose first draw picks the ellipse field.
    for (;; ++seed) {
      pc::SetRandSeed(seed);
      if (pc::Random(3) == 0) break;
    }
    pc::SetRandSeed(seed++);
    demo::lastTick = pc::TickCount();
    state.ResumeTiming();
    demo::NewScene();
  }
  // The source picture and the table it fetches.
  state.SetBytesProcessed(int64_t(state.iterations()) * (32000 + 32000));
}
BENCHMARK(BM_NewSceneEllipses)->Unit(benchmark::kMicrosecond);
BENCHMARK(Copy)->Name("memcpy/64000")->Arg(64000);

}  // namespace
