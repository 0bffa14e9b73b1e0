#include "scene/drifter.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "gfx/graphics_daemon.h"
#include "gfx/image_sheet.h"
#include "platform/services/runtime.h"
#include "scene/demo_state.h"
#include "support/little_endian.h"

namespace demo {

int16_t drifterRow;
support::Real6 drifterPhase;

namespace {

// The sway's x for each phase on the quarter grid that the drifter walks
// (starts at k/4, steps of 1), each found once: the sine is the step's
// dearest part. 0, which no sway gives (x is 40..240), marks one not found
// yet.
constexpr int kSwayQuarters = 4096;
constexpr int16_t kUnknown = 0;
int16_t swayByQuarter[kSwayQuarters];

int16_t SwayOf(support::Real6 phase) {
  return int16_t(support::RoundEven(support::Sin(phase.value() / 40 * support::kPi) * 100) + 140);
}

int16_t Sway(support::Real6 phase) {
  const support::Ext80 quarters = phase.value() * 4;
  const int32_t k = support::RoundEven(quarters);
  if (k < 0 || k >= kSwayQuarters || support::Ext80(k) != quarters) return SwayOf(phase);
  if (swayByQuarter[k] == kUnknown) swayByQuarter[k] = SwayOf(phase);
  return swayByQuarter[k];
}

}  // namespace

void DrifterInit() {
  drifterRow = -19;
  drifterPhase = support::Real6();
  std::fill(std::begin(swayByQuarter), std::end(swayByQuarter), kUnknown);
}

namespace {

constexpr int kBlockSide = 40;
constexpr uint16_t kPaintBlack = 32000;  // lens cell painted with colour 0

inline uint16_t Word(const uint8_t* p, size_t index) { return support::Load16(p + 2 * index); }

// Kind 3: the undistorted source picture at the block's place, wrapping
// from the picture's bottom back to its top.
void DrawWindow(uint8_t* screen, uint16_t dest, int16_t x, int16_t y) {
  uint16_t src = uint16_t(((y % 100) + 100) * 320 + x);
  for (int r = 0; r < kBlockSide; ++r) {
    if (src > 63999) src = uint16_t(src - 32000);
    for (int c = 0; c < kBlockSide; ++c)
      screen[uint16_t(dest + c)] = sceneBuffer[uint16_t(src + c)];
    src = uint16_t(src + 320);
    dest = uint16_t(dest + 320);
  }
}

// Kinds 4 and 5: each cell takes the screen byte at an absolute offset
// (0 keeps the cell).
void DrawResample(uint8_t* screen, uint16_t dest, const uint8_t* table, int rows) {
  size_t i = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kBlockSide; ++c, ++i) {
      uint16_t w = Word(table, i);
      if (w != 0) screen[uint16_t(dest + c)] = screen[w];
    }
    dest = uint16_t(dest + 320);
  }
}

// Kinds 6..12: each cell shows the pixel at its own offset plus a stored
// displacement, all sampled before any cell is written. The scratch block
// ends as the sampling leaves it: each word's low byte the sample (0 for a
// black cell, whose word becomes 0), its high byte kept.
void DrawLens(uint8_t* screen, uint16_t dest, const uint8_t* table) {
  uint8_t* scratch = gfx::DrifterBlocks[0];
  uint8_t samples[kBlockSide * kBlockSide];
  uint16_t d = dest;
  size_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
  // Eight cells at a time: their offsets d + c + w summed (and wrapped) as
  // 16-bit lanes, the eight samples gathered into one word; black cells
  // sample too (any offset lies in the block) and are masked to 0 after.
  const __m128i black_word = _mm_set1_epi16(short(kPaintBlack));
  const __m128i high_byte = _mm_set1_epi16(short(0xFF00));
  const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  for (int r = 0; r < kBlockSide; ++r, d = uint16_t(d + 320)) {
    for (int c = 0; c < kBlockSide; c += 8, i += 8) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 2 * i));
      const __m128i black = _mm_cmpeq_epi16(w, black_word);
      alignas(16) uint16_t at[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(at),
                      _mm_add_epi16(w, _mm_add_epi16(lanes, _mm_set1_epi16(short(d + c)))));
      uint64_t eight = 0;
#pragma GCC unroll 8
      for (int b = 0; b < 8; ++b) eight |= uint64_t(screen[at[b]]) << (8 * b);
      const __m128i sample = _mm_andnot_si128(black, _mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(eight)),
                                                                        _mm_setzero_si128()));
      const __m128i word = _mm_or_si128(_mm_andnot_si128(black, _mm_and_si128(w, high_byte)), sample);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(scratch + 2 * i), word);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + i), _mm_packus_epi16(sample, sample));
    }
  }
#else
  for (int r = 0; r < kBlockSide; ++r) {
    for (int c = 0; c < kBlockSide; ++c, ++i) {
      const uint16_t w = Word(table, i);
      const bool black = w == kPaintBlack;
      const uint8_t sample = black ? 0 : screen[uint16_t(d + c + w)];
      samples[i] = sample;
      const uint16_t word = black ? 0 : uint16_t((w & 0xFF00) | sample);
      support::Store16(scratch + 2 * i, word);
    }
    d = uint16_t(d + 320);
  }
#endif
  d = dest;
  for (int r = 0; r < kBlockSide; ++r) {
    const uint8_t* row = samples + r * kBlockSide;
    if (d + kBlockSide <= 65536) {
      std::memcpy(screen + d, row, kBlockSide);
    } else {
      for (int c = 0; c < kBlockSide; ++c) screen[uint16_t(d + c)] = row[c];
    }
    d = uint16_t(d + 320);
  }
}

}  // namespace

void StartDrifter() {
  drifterPhase = support::Real6(support::Ext80(int32_t(pc::Random(1280))) / 4);
  drifterRow = -19;
  drifterKind = int16_t(pc::Random(12) + 1);
}

void StepDrifter() {
  if (drifterKind <= 0) {
    if (pc::Random(450) == 0) StartDrifter();
    return;
  }
  drifterPhase = support::Real6(drifterPhase.value() + 1);
  ++drifterRow;
  const int16_t x = Sway(drifterPhase);
  if (drifterRow > 179) {
    drifterKind = 0;
    return;
  }
  const int16_t y = drifterRow;
  uint8_t* screen = gfx::VirtualScreen;
  // Rows above the screen wrap to the end of the 64 KB block, which is
  // never shown.
  const uint16_t dest = uint16_t(y * 320 + x);
  if (drifterKind == 3) {
    DrawWindow(screen, dest, x, y);
    return;
  }
  if (drifterKind > 12 || !gfx::DrifterBlocks[drifterKind]) return;
  const uint8_t* block = gfx::DrifterBlocks[drifterKind];
  switch (drifterKind) {
    case 1:
    case 2:
      gfx::DrawImageXor(x, y, block);
      break;
    case 4:
      DrawResample(screen, dest, block, 25);
      break;
    case 5:
      DrawResample(screen, dest, block, 40);
      break;
    default:  // 6..12
      DrawLens(screen, dest, block);
      break;
  }
}

}  // namespace demo
