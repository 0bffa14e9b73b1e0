// The image sheet file "AMBER.IMG": 57 entries, each a 16-bit little-endian
// length and a block of that many bytes, with no header or trailer; what
// each entry holds and the sizes the show's draws need of it. The demo, its
// data checker and the picture builder all go by this.
#pragma once
#include <cstdint>

#include "support/little_endian.h"

namespace gfx {

inline constexpr const char* kImageSheetName = "AMBER.IMG";
constexpr int kSheetEntries = 57;

// Entries by role, numbered from 1 as in the file.
constexpr int kKindEntries = 36;       // 1..36: KindImages 0..35
constexpr int kWingEntries = 3;        // 37..39: WingImages 0..2
constexpr int kTileEntries = 5;        // 40..44: TileImages 0..4
constexpr int kFirstWingEntry = kKindEntries + 1;
constexpr int kFirstTileEntry = kFirstWingEntry + kWingEntries;
constexpr int kTitleLogoEntry = kFirstTileEntry + kTileEntries;  // 45
constexpr int kFirstDrifterEntry = kTitleLogoEntry + 1;           // 46..57: DrifterBlocks 1..12
static_assert(kFirstDrifterEntry + 11 == kSheetEntries);

// Image records: 16-bit width - 1, 16-bit height - 1, then the pixels.
constexpr uint32_t kImageHeadBytes = 4;
inline uint16_t ImageField(const uint8_t* record, int at) { return support::Load16(record + at); }
inline uint32_t ImageWidth(const uint8_t* record) { return uint32_t(ImageField(record, 0)) + 1; }
inline uint32_t ImageHeight(const uint8_t* record) { return uint32_t(ImageField(record, 2)) + 1; }

// The sprites and the image spray pick kinds 0..26; the spray draws them at
// two and four times their size, and the wallpaper draws tiles doubled. The
// magnified draws take at most 20 x 20 (each stored field at most 19).
constexpr int kKindsShown = 27;
constexpr uint16_t kMagnifiedLargestField = 19;
inline bool FitsMagnifiedDraws(const uint8_t* record) {
  return ImageField(record, 0) <= kMagnifiedLargestField && ImageField(record, 2) <= kMagnifiedLargestField;
}

// What the drifter reads of its blocks, by kind: kinds 1 and 2 XOR an image
// 40 pixels wide, kind 3 reads nothing, kind 4 25 rows of 40 words, kinds
// 5..12 40 rows of 40 words.
constexpr uint16_t kDrifterXorWidth = 40;
constexpr uint32_t kDrifterOffsetBytes = 2000;
constexpr uint32_t kDrifterLensBytes = 3200;

}  // namespace gfx
