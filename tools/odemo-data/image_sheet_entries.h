// The entries of an image sheet: 57 blocks, each a 16-bit length and the
// bytes, in a fixed order of roles.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/image_sheet_file.h"
#include "support/little_endian.h"

namespace datatool {

// The sheet's layout, as the demo has it.
constexpr int kSheetEntries = gfx::kSheetEntries;
constexpr int kKindEntries = gfx::kKindEntries;
constexpr int kKindsUsed = gfx::kKindsShown;  // the sprites and the spray pick kinds 0..26
constexpr int kMagnifiedSide = gfx::kMagnifiedLargestField + 1;  // the magnified draws take 20 x 20

enum class Role { kKind, kWing, kTile, kLogo, kDrifter };

struct SheetEntry {
  int number = 0;       // 1..57
  Role role = Role::kKind;
  int index = 0;        // within the role: kind 0..35, wing 0..2, tile 0..4, logo 0, drifter 1..12
  size_t offset = 0;    // of the length field
  bool present = false; // the length field is in the file
  uint16_t length = 0;
  size_t available = 0; // bytes of the block that are in the file
  const uint8_t* block = nullptr;
};

// The 57 entries as far as the file holds them; `used` is the byte count
// they take (the rest of the file is not read).
std::vector<SheetEntry> SplitSheet(const std::vector<uint8_t>& file, size_t& used);

// "kind image 3", "wing frame 1", "tile 4", "title logo", "drifter block 7".
std::string EntryName(const SheetEntry& e);

// An image record that is complete: width, height and every pixel present.
struct ImageView {
  int width = 0, height = 0;
  const uint8_t* pixels = nullptr;
  uint8_t At(int x, int y) const { return pixels[y * width + x]; }
};
bool ViewImage(const SheetEntry& e, ImageView& view);

}  // namespace datatool
