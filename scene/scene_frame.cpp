#include "scene/scene_frame.h"

#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "gfx/graphics_daemon.h"
#include "platform/services/bgi.h"
#include "platform/devices/memory.h"
#include "platform/devices/ports.h"
#include "scene/demo_state.h"
#include "scene/drifter.h"
#include "scene/frame_tables.h"
#include "scene/sprites.h"
#include "support/little_endian.h"
#include "xms/xms.h"

namespace demo {

bool lastInfoHidden;

void SceneFrameInit() { lastInfoHidden = false; }

namespace {

constexpr uint16_t kStatusPort = 0x3DA;
constexpr uint8_t kRetraceBit = 0x08;
constexpr int kViewTop = 20;
constexpr int kMirrorBottom = 179;
constexpr uint32_t kViewBytes = 160 * 320;

#if defined(__SSE2__) && defined(__x86_64__)
// One full view row and its mirror from 160 entries, eight cells at a time:
// their pixels gathered into one word, each doubled into its pair by
// unpacking the word with itself.
void MapRowByEights(uint8_t* view, uint8_t* mirror, const uint8_t* sb, const uint8_t* entries, uint16_t shift) {
  const __m128i high = _mm_set1_epi8(char(0x80));
  for (int j = 0; j < 160; j += 8, entries += 16) {
    uint64_t eight = 0;
#pragma GCC unroll 8
    for (int b = 0; b < 8; ++b) eight |= uint64_t(sb[uint16_t(support::Load16(entries + 2 * b) + shift)]) << (8 * b);
    __m128i pairs = _mm_cvtsi64_si128(int64_t(eight));
    pairs = _mm_unpacklo_epi8(pairs, pairs);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(view + 2 * j), pairs);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mirror + 2 * j), _mm_or_si128(pairs, high));
  }
}
#endif

// Builds the view rows from table rows: `rows` screen rows per table row
// (1 at full resolution, 2 at low), every `rows`-th table row read. Each
// cell is two pixels; the mirrored row gets the same pixels with bit 7 set.
template <bool kTwoPixels>
void MapView(uint8_t* screen, uint16_t shift, int16_t tableColumn, int rows) {
  const uint8_t* sb = sceneBuffer;
  // Two pixels of a cell from its 16-bit entry; offsets wrap inside the
  // 64 KB block.
  auto cell = [sb, shift](uint16_t e) -> uint64_t {
    const uint16_t o = uint16_t(e + shift);
    const uint64_t left = sb[o];
    return left | (kTwoPixels ? uint64_t(sb[uint16_t(o + 1)]) : left) << 8;
  };
  for (int k = 0; k < kTableRows; k += rows) {
    const uint16_t row_at = uint16_t((k * kTableColumns + tableColumn) * 2);
    uint8_t* view = screen + (kViewTop + k) * 320;
    uint8_t* mirror = screen + (kMirrorBottom - k) * 320;
    // The row's 160 entries read straight from the table (eight or four
    // cells at a time) unless they wrap past the block's end.
    if (row_at <= 65536 - 320) {
      const uint8_t* entries = sb + row_at;
#if defined(__SSE2__) && defined(__x86_64__)
      if constexpr (!kTwoPixels) {
        MapRowByEights(view, mirror, sb, entries, shift);
      } else
#endif
      {
        for (int j = 0; j < 160; j += 4, entries += 8) {
          const uint64_t pixels = cell(support::Load16(entries)) | cell(support::Load16(entries + 2)) << 16 |
                                  cell(support::Load16(entries + 4)) << 32 | cell(support::Load16(entries + 6)) << 48;
          support::Store64(view + 2 * j, pixels);
          support::Store64(mirror + 2 * j, pixels | 0x8080808080808080u);
        }
      }
    } else {
      for (int j = 0; j < 160; ++j) {
        const uint16_t at = uint16_t(row_at + 2 * j);
        const uint64_t pixels = cell(uint16_t(sb[at] | (sb[uint16_t(at + 1)] << 8)));
        view[2 * j] = uint8_t(pixels);
        view[2 * j + 1] = uint8_t(pixels >> 8);
        mirror[2 * j] = uint8_t(pixels | 0x80);
        mirror[2 * j + 1] = uint8_t((pixels >> 8) | 0x80);
      }
    }
    if (rows == 2) {
      std::memcpy(view + 320, view, 320);
      std::memcpy(mirror - 320, mirror, 320);
    }
  }
}

// Text drawn twice: the lower copy first, as its shadow.
void HeaderText(int16_t y, const support::Str255& text, uint8_t shadow, uint8_t colour) {
  pc::SetDrawColour(shadow);
  pc::TextAt(159, int16_t(y + 1), text);
  pc::SetDrawColour(colour);
  pc::TextAt(159, y, text);
}

void DrawHeader() {
  uint8_t* display = pc::DisplayMemory();
  if (!infoHidden) {
    if (lastInfoHidden != infoHidden) gfx::FillRectIn(0, 0, 319, 39, display, 0);
    pc::SetTextAlign(pc::kCenterText, pc::kTopText);
    HeaderText(15, support::Str255("By: ") + ODEMO_AUTHOR, 255, 127);
    HeaderText(3, "Orvanta#3 - Amberfold", 255, 127);
    HeaderText(27, HeaderMemoryLine(), 115, 117);
    pc::SetTextAlign(pc::kLeftText, pc::kTopText);
  } else if (lastInfoHidden != infoHidden) {
    gfx::FillRectIn(0, 0, 319, 19, display, 0);
    gfx::FillRectIn(0, 180, 319, 199, display, 0);
  }
}

}  // namespace

void WaitForRetraceEnd() {
  while ((pc::PollPort(kStatusPort, kRetraceBit) & kRetraceBit) == 0) {
  }
  while ((pc::PollPort(kStatusPort, kRetraceBit) & kRetraceBit) != 0) {
  }
}

support::Str255 HeaderMemoryLine() {
  support::Str255 line = "FreeMem: " + support::IntToText(int32_t(pc::HeapMemAvail())) + "dos, " +
                         support::IntToText(int32_t(xms::XmsFreeKb()) * 1024) + "xms";
  return support::LeftPart(line, 40);
}

void DrawSceneFrame(int16_t textureShift, int16_t tableColumn) {
  uint8_t* screen = gfx::VirtualScreen;
  const uint16_t shift = uint16_t(textureShift);
  const int rows = lowResolution ? 2 : 1;
  if (twoPixelSampling)
    MapView<true>(screen, shift, tableColumn, rows);
  else
    MapView<false>(screen, shift, tableColumn, rows);

  if (drifterBehindSprites) StepDrifter();
  StepSprites();
  if (!drifterBehindSprites) StepDrifter();

  const uint32_t dest_row = infoHidden ? 20 : 40;
  WaitForRetraceEnd();
  std::memcpy(pc::DisplayMemory() + dest_row * 320, screen + kViewTop * 320, kViewBytes);

  if (headerDirty) DrawHeader();
  lastInfoHidden = infoHidden;
}

}  // namespace demo
