#include "gfx/graphics_daemon.h"

#include "gfx/image_sheet_file.h"
#include "gfx/palette_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/services/console.h"
#include "platform/services/dos.h"
#include "platform/devices/memory.h"
#include "platform/devices/ports.h"
#include "platform/services/runtime.h"
#include "support/files.h"

namespace gfx {

uint8_t* VirtualScreen = nullptr;
PaletteTable MasterPalette{};

namespace {

constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint8_t kBlanked = 0x01;

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;

// The three image draws share one walk: t runs through the target block in
// 16-bit steps, so a draw can never leave the 64 KB block it draws into.
template <typename Action>
inline void WalkImage(int16_t x, int16_t y, ImageRecord image, Action act) {
  uint8_t* screen = VirtualScreen;
  const uint32_t w = ImageWidth(image);
  const uint32_t h = ImageHeight(image);
  const uint8_t* p = image + 4;
  uint16_t t = uint16_t(y * kScreenWidth + x);
  const uint16_t step = uint16_t(kScreenWidth - w);
  for (uint32_t row = 0; row < h; ++row) {
    for (uint32_t col = 0; col < w; ++col) {
      act(screen[t], *p++);
      ++t;
    }
    t = uint16_t(t + step);
  }
}

int16_t Clamp(int16_t v, int16_t hi) { return v < 0 ? int16_t(0) : (v > hi ? hi : v); }

// A fill of w x h bytes from (x1, y1) in 320-byte rows of a 64 KB block.
void FillFrom(int16_t x1, int16_t y1, uint32_t w, uint32_t h, uint8_t* buffer, uint8_t colour) {
  uint16_t s = uint16_t(y1 * kScreenWidth + x1);
  for (uint32_t row = 0; row < h; ++row) {
    if (uint32_t(s) + w <= 65536) {
      std::memset(buffer + s, colour, w);
    } else {
      uint16_t t = s;
      for (uint32_t col = 0; col < w; ++col) buffer[t++] = colour;
    }
    s = uint16_t(s + kScreenWidth);
  }
}

uint32_t Span(int16_t a, int16_t b) { return uint32_t(std::abs(int32_t(b) - int32_t(a))) + 1; }

// The palette text file, read the way a text file's Read of integers reads:
// blanks and line ends before a number are skipped, the number is the run of
// characters above 32 that follows, and at the end of the file a number
// reads as 0.
// The bytes of an open DOS file, a block at a time.
struct DosByteSource {
  explicit DosByteSource(uint16_t h) : handle(h) {}
  uint16_t handle;
  uint8_t buffer[4096];
  uint16_t pos = 0, size = 0;
  int operator()() {
    if (pos == size) {
      pc::DosResult got = pc::DosRead(handle, buffer, sizeof buffer);
      if (got.carry || got.ax == 0) return -1;
      pos = 0;
      size = got.ax;
    }
    return buffer[pos++];
  }
};

}  // namespace

void GraphicsDaemonInit() {
  if (pc::HeapMaxAvail() < kVirtualScreenBytes) {
    pc::WriteLine("Graphics-Daemon Error: Insufficient memory.");
    pc::ExitProgram(1);
  }
  VirtualScreen = pc::HeapAlloc(kVirtualScreenBytes);
  if (!VirtualScreen) {
    pc::WriteLine("Graphics-Daemon Error: Insufficient memory.");
    pc::ExitProgram(1);
  }
  MasterPalette.fill(0);
}

void DrawImageOffset(int16_t x, int16_t y, ImageRecord image, uint8_t colourOffset) {
  WalkImage(x, y, image, [colourOffset](uint8_t& b, uint8_t p) {
    if (p != 0) b = uint8_t(p + colourOffset);
  });
}

void DrawImageXor(int16_t x, int16_t y, ImageRecord image) {
  WalkImage(x, y, image, [](uint8_t& b, uint8_t p) { b ^= p; });
}

namespace {

// Eight pixels of an image over the screen's: non-zero ones replace them.
struct Piece8 {
  static constexpr uint32_t kBytes = 8;
  uint64_t v;
  static Piece8 Blend(const uint8_t* dst, const uint8_t* src) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full, kHigh = 0x8080808080808080ull;
    uint64_t s, d;
    std::memcpy(&s, src, 8);
    std::memcpy(&d, dst, 8);
    const uint64_t nonzero = (((s & kLow7) + kLow7) | s) & kHigh;
    const uint64_t mask = (nonzero >> 7) * 0xFF;
    return {(d & ~mask) | (s & mask)};
  }
  void Store(uint8_t* dst) const { std::memcpy(dst, &v, 8); }
};

#ifdef __SSE2__
// Sixteen at a time.
struct Piece16 {
  static constexpr uint32_t kBytes = 16;
  __m128i v;
  static Piece16 Blend(const uint8_t* dst, const uint8_t* src) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    const __m128i clear = _mm_cmpeq_epi8(s, _mm_setzero_si128());  // the screen shows through
    return {_mm_or_si128(_mm_and_si128(clear, d), s)};
  }
  void Store(uint8_t* dst) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v); }
};
using WidePiece = Piece16;
#else
using WidePiece = Piece8;
#endif

// One row of w >= Piece::kBytes pixels in pieces; the last piece overlaps
// the one before and is blended from the screen as it was, so its
// overlapping pixels come out the same.
template <typename Piece>
inline void BlendRow(uint8_t* dst, const uint8_t* src, uint32_t w) {
  const Piece last = Piece::Blend(dst + w - Piece::kBytes, src + w - Piece::kBytes);
  for (uint32_t c = 0; c + Piece::kBytes < w; c += Piece::kBytes) Piece::Blend(dst + c, src + c).Store(dst + c);
  last.Store(dst + w - Piece::kBytes);
}

}  // namespace

void DrawImageTransparent(int16_t x, int16_t y, ImageRecord image) {
  const uint32_t w = ImageWidth(image);
  const uint32_t h = ImageHeight(image);
  const uint16_t t = uint16_t(y * kScreenWidth + x);
  if (w > kScreenWidth || uint32_t(t) + (h - 1) * kScreenWidth + w > 65536) {
    // Rows that wrap inside the block: pixel by pixel.
    WalkImage(x, y, image, [](uint8_t& b, uint8_t p) {
      if (p != 0) b = p;
    });
    return;
  }
  // Sixteen or eight pixels at a time: a byte mask of the non-zero source
  // pixels picks them over the screen's. A row's last piece overlaps the
  // one before (drawing a pixel twice gives the same).
  const uint8_t* pixels = image + 4;
  uint8_t* row = VirtualScreen + t;
  for (uint32_t r = 0; r < h; ++r, row += kScreenWidth, pixels += w) {
    if (w >= WidePiece::kBytes) {
      BlendRow<WidePiece>(row, pixels, w);
    } else if (w >= Piece8::kBytes) {
      BlendRow<Piece8>(row, pixels, w);
    } else {
      for (uint32_t c = 0; c < w; ++c)
        if (pixels[c] != 0) row[c] = pixels[c];
    }
  }
}

TransparentShape MakeTransparentShape(ImageRecord image) {
  TransparentShape shape;
  const uint32_t w = ImageWidth(image);
  const uint32_t h = ImageHeight(image);
  if (w > kScreenWidth || h > kScreenHeight) return shape;
  shape.image = image;
  const uint8_t* pixels = image + 4;
  for (uint32_t r = 0; r < h; ++r, pixels += w) {
    for (uint32_t c = 0; c < w;) {
      if (pixels[c] == 0) {
        ++c;
        continue;
      }
      const uint32_t at = r * kScreenWidth + c;
      shape.offsets.push_back(uint16_t(at));
      for (uint32_t k = c; k < c + 16; ++k) shape.pixels.push_back(k < w ? pixels[k] : 0);
      shape.reach = at + 16;
      c += 16;
    }
  }
  return shape;
}

void DrawImageTransparent(int16_t x, int16_t y, ImageRecord image, const TransparentShape& shape) {
  const uint16_t t = uint16_t(y * kScreenWidth + x);
  if (shape.image != image || uint32_t(t) + shape.reach > 65536) {
    DrawImageTransparent(x, y, image);
    return;
  }
  uint8_t* corner = VirtualScreen + t;
  const uint8_t* pixels = shape.pixels.data();
  // In increasing offsets: a piece reaching past its row's end into the
  // next row's pixels keeps them as they are before that row is drawn.
#pragma GCC unroll 4
  for (const uint16_t at : shape.offsets) {
    for (uint32_t k = 0; k < 16; k += WidePiece::kBytes)
      WidePiece::Blend(corner + at + k, pixels + k).Store(corner + at + k);
    pixels += 16;
  }
}

void GrabFromDisplay(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  const uint8_t* display = pc::DisplayMemory();
  uint8_t* screen = VirtualScreen;
  const uint32_t w = Span(x1, x2), h = Span(y1, y2);
  uint16_t s = uint16_t(y1 * kScreenWidth + x1);
  for (uint32_t row = 0; row < h; ++row) {
    if (uint32_t(s) + w <= 65536) {
      std::memcpy(screen + s, display + s, w);
    } else {
      uint16_t t = s;
      for (uint32_t col = 0; col < w; ++col, ++t) screen[t] = display[t];
    }
    s = uint16_t(s + kScreenWidth);
  }
}

void FillRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
  x1 = Clamp(x1, kScreenWidth - 1);
  x2 = Clamp(x2, kScreenWidth - 1);
  y1 = Clamp(y1, kScreenHeight - 1);
  y2 = Clamp(y2, kScreenHeight - 1);
  int16_t left = std::min(x1, x2), right = std::max(x1, x2);
  int16_t top = std::min(y1, y2), bottom = std::max(y1, y2);
  FillFrom(left, top, uint32_t(right - left + 1), uint32_t(bottom - top + 1), VirtualScreen, colour);
}

void FillRectIn(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer, uint8_t colour) {
  FillFrom(x1, y1, Span(x1, x2), Span(y1, y2), buffer, colour);
}

void FrameRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
  FillRect(x1, y1, x1, y2, colour);
  FillRect(x1, y1, x2, y1, colour);
  FillRect(x1, y2, x2, y2, colour);
  FillRect(x2, y1, x2, y2, colour);
}

void SetPaletteRange(const PaletteTable& table, uint16_t first, uint16_t count) {
  uint16_t i = first;
  size_t p = size_t(first) * 3;
  const uint16_t last = uint16_t(first + count - 1);
  // Each component goes out at the start of a blanking interval. The loop
  // runs at least once, and stops one entry short of first + count.
  do {
    pc::Out(kDacWriteIndex, uint8_t(i));
    for (int c = 0; c < 3; ++c) {
      while (pc::PollPort(kInputStatus, kBlanked) & kBlanked) {
      }
      while (!(pc::PollPort(kInputStatus, kBlanked) & kBlanked)) {
      }
      // Past the table's end the components read as 0.
      pc::Out(kDacData, p < table.size() ? table[p] : uint8_t(0));
      ++p;
    }
    ++i;
  } while (i < last);
}

void SetPalette(const PaletteTable& table) { SetPaletteRange(table, 0, 257); }

void SetPaletteFast(const PaletteTable& table) {
  pc::Out(kDacWriteIndex, 0);
  for (uint8_t v : table) pc::Out(kDacData, v);
}

void LoadPaletteFile(const support::Str255& name) {
  if (!support::FileExists(name)) return;
  pc::DosResult r = pc::DosOpen(name, 0);
  if (r.carry) return;
  // Read as a stream: the 768 numbers and nothing after them, whatever the
  // file's length.
  DosByteSource source(r.ax);
  PaletteTextReader<DosByteSource&> text(source);
  for (size_t i = 0; i < kPaletteEntries; ++i) {
    for (size_t c = 0; c < 3; ++c) {
      int32_t v = 0;
      if (!text.ReadNumber(&v)) {
        pc::DosClose(r.ax);
        pc::RuntimeError(106, "invalid numeric format in " + name);
      }
      MasterPalette[3 * i + c] = uint8_t(v & 0xFF);
    }
    text.SkipLine();
  }
  pc::DosClose(r.ax);
  SetPalette(MasterPalette);
}

}  // namespace gfx
