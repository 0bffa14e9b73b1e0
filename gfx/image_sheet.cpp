#include "gfx/image_sheet.h"

#include "gfx/image_sheet_file.h"

#include <cstring>
#include <string>

#include "platform/devices/memory.h"
#include "support/fatal.h"
#include "support/files.h"

namespace gfx {

ImageRecord KindImages[36];
ImageRecord WingImages[3];
ImageRecord TileImages[5];
ImageRecord TitleLogo;
uint8_t* DrifterBlocks[13];
TransparentShape KindShapes[36];
TransparentShape WingShapes[3];

void ImageSheetInit() {
  for (ImageRecord& r : KindImages) r = nullptr;
  for (ImageRecord& r : WingImages) r = nullptr;
  for (TransparentShape& s : KindShapes) s = TransparentShape{};
  for (TransparentShape& s : WingShapes) s = TransparentShape{};
  for (ImageRecord& r : TileImages) r = nullptr;
  TitleLogo = nullptr;
  for (uint8_t*& b : DrifterBlocks) b = nullptr;
}

namespace {

const char* const kSheetName = kImageSheetName;

uint16_t Field(const uint8_t* p, int at) { return ImageField(p, at); }

support::Str255 EntryText(int entry) {
  return support::Str255(kSheetName) + " entry " + support::IntToText(entry);
}

// An image record of `n` bytes must hold the pixels its size fields promise.
void CheckImage(const uint8_t* block, uint16_t n, int entry) {
  if (n < 4) support::Fatal(EntryText(entry) + ": " + support::IntToText(n) + " bytes is no image.");
  // 64-bit: 65,536 x 65,536 pixels would wrap a 32-bit product to 0.
  uint64_t need = kImageHeadBytes + (uint64_t(Field(block, 0)) + 1) * (uint64_t(Field(block, 2)) + 1);
  if (n < need)
    support::Fatal(EntryText(entry) + ": " + support::IntToText(n) + " bytes, its image needs " +
                   support::Str255(std::to_string(need)) + ".");
}

// The drifter reads its blocks by kind: kinds 1 and 2 XOR a 40-wide image,
// kind 4 reads 25 rows of 40 words, kind 5 and the lenses 6..12 40 rows.
void CheckDrifterBlock(const uint8_t* block, uint16_t n, int entry) {
  int kind = entry - kFirstDrifterEntry + 1;
  uint32_t need = 0;
  switch (kind) {
    case 1:
    case 2:
      CheckImage(block, n, entry);
      if (Field(block, 0) < kDrifterXorWidth - 1)
        support::Fatal(EntryText(entry) + ": " + support::IntToText(Field(block, 0) + 1) +
                       " pixels wide, the drifter needs " + support::IntToText(kDrifterXorWidth) + ".");
      return;
    case 3: return;
    case 4: need = kDrifterOffsetBytes; break;
    default: need = kDrifterLensBytes; break;
  }
  if (n < need)
    support::Fatal(EntryText(entry) + ": " + support::IntToText(n) + " bytes, the drifter needs " +
                   support::IntToText(int32_t(need)) + ".");
}

// Reads one entry: its 16-bit length, then a block of that length taken
// from the heap. The whole block is read, or the sheet is refused.
uint8_t* LoadImage(support::Handle file, int entry) {
  uint8_t length[2] = {0, 0};
  uint16_t count = 2;
  support::ReadBlock(file, length, count);
  if (count < 2)
    support::Fatal(support::Str255(kSheetName) + " ends before entry " + support::IntToText(entry) +
                   " of " + support::IntToText(kSheetEntries) + ".");
  uint16_t n = Field(length, 0);
  if (n > pc::HeapMaxAvail()) support::Fatal("NASTY lack of memory! BIG problem!");
  uint8_t* block = pc::HeapAlloc(n);
  if (!block) support::Fatal("NASTY lack of memory! BIG problem!");
  std::memset(block, 0, n);
  count = n;
  support::ReadBlock(file, block, count);
  if (count < n)
    support::Fatal(EntryText(entry) + " is cut short: " + support::IntToText(count) + " of " +
                   support::IntToText(n) + " bytes.");
  if (entry < kFirstDrifterEntry) CheckImage(block, n, entry);
  else CheckDrifterBlock(block, n, entry);
  return block;
}

[[noreturn]] void SizeError(const char* which, ImageRecord image) {
  support::Fatal(support::Str255("Image error! (") + which + ")[" +
                 support::IntToText(Field(image, 0)) + "," + support::IntToText(Field(image, 2)) +
                 "]");
}

}  // namespace

void LoadImageSheet() {
  if (!support::FileExists(kSheetName))
    support::Fatal(support::Str255("Cannot open the image sheet ") + kSheetName + ".");
  support::Handle file = support::OpenRead(kSheetName);
  if (file == support::kBadHandle)
    support::Fatal(support::Str255("Cannot open the image sheet ") + kSheetName + ".");
  int entry = 1;
  for (int run = 0; run < 3; ++run)
    for (int i = 0; i < 12; ++i) KindImages[run * 12 + i] = LoadImage(file, entry++);
  for (auto& image : WingImages) image = LoadImage(file, entry++);
  for (auto& image : TileImages) image = LoadImage(file, entry++);
  TitleLogo = LoadImage(file, entry++);
  for (int k = 1; k <= 12; ++k) DrifterBlocks[k] = LoadImage(file, entry++);
  support::CloseHandle(file);
  for (int k = 0; k < 36; ++k) KindShapes[k] = MakeTransparentShape(KindImages[k]);
  for (int f = 0; f < 3; ++f) WingShapes[f] = MakeTransparentShape(WingImages[f]);
  // The show draws the kinds it picks at four times their size and the tiles
  // at twice: an image those draws refuse stops the program now, with their
  // message, rather than at some moment of the show.
  for (int k = 0; k < kKindsShown; ++k)
    if (!FitsMagnifiedDraws(KindImages[k])) SizeError("2", KindImages[k]);
  for (ImageRecord tile : TileImages)
    if (!FitsMagnifiedDraws(tile)) SizeError("1", tile);
}

namespace {

// Each source pixel other than 0 fills a scale x scale square; the target
// runs in 16-bit steps through the 64 KB block, rows stepped by a
// precomputed amount. `tag` names the draw in its size error.
template <int scale>
void DrawImageScaled(int16_t x, int16_t y, ImageRecord image, uint8_t colourOffset,
                     const char* tag) {
  if (!FitsMagnifiedDraws(image)) SizeError(tag, image);
  uint8_t* screen = VirtualScreen;
  const int w = Field(image, 0) + 1, h = Field(image, 2) + 1;
  const uint8_t* p = image + 4;
  uint16_t t = uint16_t(y * 320 + x);
  // Where no offset wraps, the squares' rows are plain stores.
  if (uint32_t(t) + uint32_t(scale * h - 1) * 320 + uint32_t(scale * w) <= 65536) {
    uint8_t* line = screen + t;
    for (int row = 0; row < h; ++row, line += 320 * scale) {
      for (int col = 0; col < w; ++col) {
        uint8_t pixel = *p++;
        if (pixel == 0) continue;
        uint8_t v = uint8_t(pixel + colourOffset);
        for (int r = 0; r < scale; ++r) std::memset(line + 320 * r + scale * col, v, scale);
      }
    }
    return;
  }
  const uint16_t step = uint16_t(320 * scale - scale * w);
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col, t = uint16_t(t + scale)) {
      uint8_t pixel = *p++;
      if (pixel == 0) continue;
      uint8_t v = uint8_t(pixel + colourOffset);
      for (int r = 0; r < scale; ++r) {
        uint16_t q = uint16_t(t + 320 * r);
        for (int c = 0; c < scale; ++c) screen[uint16_t(q + c)] = v;
      }
    }
    t = uint16_t(t + step);
  }
}

}  // namespace

void DrawImage2x(int16_t x, int16_t y, ImageRecord image, uint8_t colourOffset) {
  DrawImageScaled<2>(x, y, image, colourOffset, "1");
}

void DrawImage4x(int16_t x, int16_t y, ImageRecord image, uint8_t colourOffset) {
  DrawImageScaled<4>(x, y, image, colourOffset, "2");
}

}  // namespace gfx
