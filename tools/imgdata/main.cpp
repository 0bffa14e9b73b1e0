// imgdata: builds the demo's title palette "AMBER.pal" and image sheet
// "AMBER.IMG" from the text sources in data/.
//
//   imgdata DATA_DIR OUT_DIR
//
// DATA_DIR/palette/amber.txt: the palette's colour stops.
// DATA_DIR/pictures/*.txt: pixel art; DATA_DIR/pictures/sheet.txt: the
// order of the sheet's 57 entries, one per line:
//   kind NAME [flip] [shift N]      36 of them
//   wing NAME                       3
//   tile NAME                       5
//   logo NAME                       1
//   drifter image NAME | drifter table NAME    12
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "gfx/image_sheet_file.h"
#include "tools/imgdata/drifter_tables.h"
#include "tools/imgdata/palette_source.h"
#include "tools/imgdata/pixel_art.h"

namespace fs = std::filesystem;
using namespace imgdata;

namespace {

// One run of consecutive sheet entries that share a first word, with the number of entries the run
// must have.
struct Role {
  const char* word;
  int count;
};
// The sheet's order.
constexpr Role kRoles[] = {{"kind", gfx::kKindEntries}, {"wing", gfx::kWingEntries},
                           {"tile", gfx::kTileEntries}, {"logo", 1},
                           {"drifter", gfx::kSheetEntries - gfx::kTitleLogoEntry}};
// The magnified draws take images of at most 20 x 20.
constexpr int kMagnifiedSide = gfx::kMagnifiedLargestField + 1;

// The record is width - 1 and height - 1 as little-endian words, then the pixels row by row. A 20
// x 20 picture starts with the bytes 19, 0, 19, 0 and takes 404 bytes.
std::vector<uint8_t> Record(const Picture& p) {
  // Sized once, then filled: growing it byte by byte and then by the
  // pixels made GCC 12's optimiser warn of an overflow that cannot happen.
  std::vector<uint8_t> r(4 + p.pixels.size());
  const int sides[2] = {p.width - 1, p.height - 1};
  for (size_t i = 0; i < 2; ++i) {
    r[2 * i] = static_cast<uint8_t>(sides[i] & 0xFF);
    r[2 * i + 1] = static_cast<uint8_t>(sides[i] >> 8);
  }
  std::copy(p.pixels.begin(), p.pixels.end(), r.begin() + 4);
  return r;
}

// Whether a picture fits its place in the sheet; "" when it does.
std::string Misfit(const std::string& role, int place, const Picture& p) {
  // Colour 0 passes whatever the range; the first other pixel outside lo..hi, searched row by row,
  // is the one reported.
  auto colours = [&](int lo, int hi) -> std::string {
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        const int v = p.At(x, y);
        if (v != 0 && (v < lo || v > hi))
          return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is " +
                 std::to_string(v) + ", expected 0 or " + std::to_string(lo) + ".." +
                 std::to_string(hi);
      }
    return "";
  };
  auto size = [&](int w, int h) -> std::string {
    if (p.width <= w && p.height <= h) return "";
    return std::to_string(p.width) + " x " + std::to_string(p.height) + " is larger than " +
           std::to_string(w) + " x " + std::to_string(h);
  };
  std::string why;
  if (role == "kind") {
    why = size(kMagnifiedSide, kMagnifiedSide);
    // The colours are looked at only once the size has passed, so the size message is never
    // overwritten.
    if (why.empty()) why = colours(16, 127);
  } else if (role == "wing") {
    why = size(30, 20);
    if (why.empty()) why = colours(16, 127);
  } else if (role == "tile") {
    why = p.width == 20 && p.height == 20 ? colours(1, 15) : "a tile is 20 x 20";
  } else if (role == "logo") {
    why = size(73, 58);
  } else if (role == "drifter") {
    // Places 1 and 2 must fill their block exactly, while place 3 may be smaller and use any
    // colours. Images for later places never get here, because BuildSheet turns them down first.
    if (place <= 2 && (p.width != 40 || p.height != 40)) why = "an XOR block is 40 x 40";
    else if (place <= 2) why = colours(1, 127);
    else why = size(40, 40);
  }
  return why;
}

// Walks the layout with role and place marking where the next entry belongs, and appends each
// finished block to sheet. On a mistake it returns false with error set, and sheet then holds only
// the entries before the mistake.
bool BuildSheet(const fs::path& layout, const PictureSet& pictures, std::vector<uint8_t>& sheet,
                std::string& error) {
  std::ifstream in(layout);
  if (!in) {
    error = layout.string() + ": cannot be read";
    return false;
  }
  size_t role = 0;
  int place = 0;  // within the role, from 1
  std::string line;
  int number = 0;
  // Holds number by reference, so the message names the line being read; the false it returns is
  // passed straight on by the callers.
  auto fail = [&](const std::string& why) {
    error = layout.string() + ":" + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    std::string word;
    // Blank and comment lines count towards the line number but take no place in the sheet.
    if (!(words >> word) || word[0] == '#') continue;
    // The step to the next role waits until another entry turns up: after 36 kind lines place is
    // still 36, and the 37th entry moves on to wing with place 0. The check after the loop relies
    // on this, as it expects the last role to be full, not passed.
    while (role < std::size(kRoles) && place == kRoles[role].count) {
      ++role;
      place = 0;
    }
    if (role == std::size(kRoles)) return fail("more than 57 entries");
    if (word != kRoles[role].word)
      return fail("expected entry " + std::to_string(place + 1) + " of " +
                  std::to_string(kRoles[role].count) + " \"" + kRoles[role].word +
                  "\" lines, found \"" + word + "\"");
    ++place;
    // Only drifter lines carry a second word; on the others an image is understood.
    std::string what = "image", name;
    if (word == "drifter") words >> what;
    if (!(words >> name)) return fail("expected a name");
    std::vector<uint8_t> block;
    if (what == "table") {
      const int kind = DrifterTableKind(name);
      if (kind == 0) return fail("no table named " + name);
      // Places 4 and 5 each need their own offset table, and 6 to 12 take a lens: place 9 gives
      // min(9, 6) = 6. Places 1 to 3 take no table.
      if (kind != std::min(place, 6) || place < 4)
        return fail("table " + name + " cannot serve drifter kind " + std::to_string(place));
      block = DrifterTable(name);
    } else if (what == "image") {
      auto it = pictures.find(name);
      if (it == pictures.end()) return fail("no picture named " + name);
      // A copy, so that flip and shift leave the stored picture unchanged for other entries that
      // name it.
      Picture p = it->second;
      std::string option;
      while (words >> option) {
        int shift = 0;
        if (option == "flip") {
          p = Flipped(p);
        } else if (option == "shift" && words >> shift) {
          // Pixels of 0 stay 0 and the rest move by N: shift 16 turns 20 into 36.
          for (auto& v : p.pixels)
            if (v != 0) v = static_cast<uint8_t>(v + shift);
        } else if (option[0] == '#') {
          break;
        } else {
          return fail("unknown option \"" + option + "\"");
        }
      }
      if (word == "drifter" && place >= 4) return fail("drifter kind " + std::to_string(place) +
                                                       " needs a table");
      // Checks the picture as it will be stored, after its options: a kind pixel of 120 shifted by
      // 16 becomes 136 and is refused.
      const std::string why = Misfit(word, place, p);
      if (!why.empty()) return fail(name + " (" + it->second.origin + "): " + why);
      block = Record(p);
    } else {
      return fail("expected \"drifter image NAME\" or \"drifter table NAME\"");
    }
    // The length precedes the block, low byte first, so 404 is written as 148, 1. The largest
    // image Misfit lets through, a 73 x 58 logo, takes 4238 bytes, well within a 16-bit length.
    sheet.push_back(static_cast<uint8_t>(block.size() & 0xFF));
    sheet.push_back(static_cast<uint8_t>(block.size() >> 8));
    sheet.insert(sheet.end(), block.begin(), block.end());
  }
  if (role != std::size(kRoles) - 1 || place != kRoles[role].count)
    return fail("the sheet needs 57 entries: 36 kind, 3 wing, 5 tile, 1 logo, 12 drifter");
  return true;
}

// Writes through a temporary file so that a failed run leaves no half file.
bool WriteFile(const fs::path& path, const std::string& bytes) {
  const fs::path temp = path.string() + ".new";
  {
    // The inner block closes the stream, and so flushes it, before the rename.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  return !ec;
}

}  // namespace

// Both outputs are built in memory before either is written, so a mistake in the sources leaves
// the existing files as they were. Returns 2 for wrong usage and 1 for any other failure.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: imgdata DATA_DIR OUT_DIR\n";
    return 2;
  }
  const fs::path data = argv[1], out = argv[2];
  std::string error;

  Palette palette{};
  if (!ReadPaletteSource((data / "palette" / "amber.txt").string(), palette, error)) {
    std::cerr << "imgdata: " << error << "\n";
    return 1;
  }

  std::vector<fs::path> files;
  std::error_code ec;
  // With ec given, a directory that cannot be opened yields no files instead of an exception; the
  // trouble then shows up in BuildSheet.
  for (const auto& entry : fs::directory_iterator(data / "pictures", ec))
    if (entry.path().extension() == ".txt" && entry.path().filename() != "sheet.txt")
      files.push_back(entry.path());
  // Directory order is unspecified; sorting makes the first mistake reported the same on every
  // run.
  std::sort(files.begin(), files.end());
  PictureSet pictures;
  for (const auto& f : files) {
    if (!ReadPictureFile(f.string(), pictures, error)) {
      std::cerr << "imgdata: " << error << "\n";
      return 1;
    }
  }
  std::vector<uint8_t> sheet;
  if (!BuildSheet(data / "pictures" / "sheet.txt", pictures, sheet, error)) {
    std::cerr << "imgdata: " << error << "\n";
    return 1;
  }

  if (!WriteFile(out / "AMBER.pal", PaletteText(palette)) ||
      !WriteFile(out / "AMBER.IMG", std::string(sheet.begin(), sheet.end()))) {
    std::cerr << "imgdata: cannot write into " << out.string() << "\n";
    return 1;
  }
  return 0;
}
