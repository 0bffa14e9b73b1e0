/*
 * Cuts a sheet into entries and checks single entries before they are drawn. SplitSheet gives
 * roles by position alone and records how much of each block the file holds; ViewImage then
 * accepts only blocks that hold a whole image. Nothing is copied, so entries and views are valid
 * only as long as the file's bytes.
 */
#include "tools/odemo-data/image_sheet_entries.h"

namespace datatool {

std::vector<SheetEntry> SplitSheet(const std::vector<uint8_t>& file, size_t& used) {
  std::vector<SheetEntry> entries;
  size_t at = 0;
  for (int n = 1; n <= kSheetEntries; ++n) {
    SheetEntry e;
    e.number = n;
    if (n < gfx::kFirstWingEntry) {
      e.role = Role::kKind;
      e.index = n - 1;
    } else if (n < gfx::kFirstTileEntry) {
      e.role = Role::kWing;
      e.index = n - gfx::kFirstWingEntry;
    } else if (n < gfx::kTitleLogoEntry) {
      e.role = Role::kTile;
      e.index = n - gfx::kFirstTileEntry;
    } else if (n == gfx::kTitleLogoEntry) {
      e.role = Role::kLogo;
    } else {
      e.role = Role::kDrifter;
      e.index = n - gfx::kTitleLogoEntry;
    }
    e.offset = at;
    // Once no length field fits, this and the remaining entries stay absent, with a null block.
    if (at + 2 <= file.size()) {
      e.present = true;
      e.length = support::Load16(&file[at]);
      at += 2;
      // A block cut short by the end of the file keeps its stated length but has fewer bytes
      // available.
      e.available = std::min<size_t>(e.length, file.size() - at);
      e.block = file.data() + at;
      at += e.available;
    }
    entries.push_back(e);
  }
  used = at;
  return entries;
}

std::string EntryName(const SheetEntry& e) {
  switch (e.role) {
    case Role::kKind: return "kind image " + std::to_string(e.index);
    case Role::kWing: return "wing frame " + std::to_string(e.index);
    case Role::kTile: return "tile " + std::to_string(e.index);
    case Role::kLogo: return "title logo";
    case Role::kDrifter: return "drifter block " + std::to_string(e.index);
  }
  return "";
}

bool ViewImage(const SheetEntry& e, ImageView& view) {
  if (!e.present || e.available < 4 || e.length < 4) return false;
  view.width = int(gfx::ImageWidth(e.block));
  view.height = int(gfx::ImageHeight(e.block));
  // Four header bytes plus the pixels: 20 x 20 needs 404. Longer blocks are accepted.
  const size_t need = 4 + static_cast<size_t>(view.width) * static_cast<size_t>(view.height);
  if (e.length < need || e.available < need) return false;
  view.pixels = e.block + 4;
  return true;
}

}  // namespace datatool
