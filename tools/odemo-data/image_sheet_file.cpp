// "AMBER.IMG": check and describe the image sheet.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "tools/odemo-data/image_sheet_entries.h"
#include "tools/odemo-data/picture_files.h"

namespace datatool {
namespace {

// Marks a dark lens cell. It must be tested before SplitShift, because 32000 would read as a shift
// of 100 whole rows, beyond kLensShift.
constexpr int kDarkCell = 32000;
constexpr int kLensShift = 40;  // rows and columns a lens may reach

std::string G(size_t n) { return Grouped(static_cast<long long>(n)); }

std::string Head(const SheetEntry& e) {
  return "entry " + std::to_string(e.number) + " (" + EntryName(e) + ")";
}

// A lens word as rows and columns of the 320-wide screen.
void SplitShift(int16_t w, int& rows, int& cols) {
  // Rounding to the nearest row, not towards zero, leaves a signed column part of at most 160
  // either way. The word 310 becomes 1 row and -10 columns; cutting the fraction would give 0 rows
  // and 310 columns, which CheckLens refuses.
  rows = static_cast<int>(std::lround(w / 320.0));
  cols = w - rows * 320;
}

// Offset of the block's byte `i` in the file.
size_t At(const SheetEntry& e, size_t i) { return e.offset + 2 + i; }

// Width and height are tested apart, so one image can give two faults. The record stores each size
// less one, at block bytes 0 and 2, so the message gives both the size and the number a hex editor
// would show there.
void CheckSize(const SheetEntry& e, const ImageView& v, int maxW, int maxH, const std::string& why,
               Findings& f) {
  if (v.width > maxW)
    f.Fault(Head(e) + ": width " + std::to_string(v.width) + " (field at offset " + G(At(e, 0)) +
            " holds " + std::to_string(v.width - 1) + "): expected at most " +
            std::to_string(maxW) + why);
  if (v.height > maxH)
    f.Fault(Head(e) + ": height " + std::to_string(v.height) + " (field at offset " +
            G(At(e, 2)) + " holds " + std::to_string(v.height - 1) + "): expected at most " +
            std::to_string(maxH) + why);
}

// Every pixel outside 0 and lo..hi is a fault; the first one is named.
void CheckColours(const SheetEntry& e, const ImageView& v, int lo, int hi, const std::string& why,
                  Findings& f) {
  // Counting instead of reporting each pixel keeps a wrongly coloured image to one fault.
  size_t bad = 0, first = 0;
  for (size_t i = 0; i < static_cast<size_t>(v.width) * v.height; ++i) {
    const int p = v.pixels[i];
    // `bad++` runs just for an offending pixel, so `first` is set once: with offenders at 7 and 9,
    // `first` stays 7 and `bad` ends at 2.
    if (p != 0 && (p < lo || p > hi) && bad++ == 0) first = i;
  }
  if (bad == 0) return;
  // Pixels lie row by row: in an image 20 wide, index 45 is pixel (5,2). The 4 added to the file
  // offset below steps over the two size fields.
  const int x = static_cast<int>(first % v.width), y = static_cast<int>(first / v.width);
  f.Fault(Head(e) + ": pixel (" + std::to_string(x) + "," + std::to_string(y) + ") at offset " +
          G(At(e, 4 + first)) + " holds " + std::to_string(v.pixels[first]) +
          ": expected 0 (transparent) or " + std::to_string(lo) + ".." + std::to_string(hi) + why +
          (bad > 1 ? " (" + G(bad) + " such pixels)" : ""));
}

// Blocks 1..45 and the drifter's XOR blocks are image records.
bool CheckRecord(const SheetEntry& e, Findings& f, ImageView& v) {
  // The declared length is judged before the bytes at hand, so a block that could never hold its
  // size fields gets its own message.
  if (e.length < 4) {
    f.Fault(Head(e) + ": length " + std::to_string(e.length) + " at offset " + G(e.offset) +
            ": expected at least 4 (an image record's two size fields)");
    return false;
  }
  // Silent, because a block with fewer bytes than its length has already been reported by
  // CheckEntry.
  if (e.available < 4) return false;
  const int w = int(gfx::ImageWidth(e.block)), h = int(gfx::ImageHeight(e.block));
  // Two 2-byte size fields, then one byte a pixel: a 20 x 20 image needs 404 bytes. A longer block
  // is accepted.
  const size_t need = 4 + static_cast<size_t>(w) * h;
  if (e.length < need) {
    f.Fault(Head(e) + ": length " + std::to_string(e.length) + " at offset " + G(e.offset) +
            ": expected at least 4 + " + std::to_string(w) + " x " + std::to_string(h) + " = " +
            G(need) + " for its " + std::to_string(w) + " x " + std::to_string(h) + " image");
    return false;
  }
  // A false from here adds no finding; the callers just skip their size and colour tests.
  return ViewImage(e, v);
}

// Each row has 40 two-byte offsets, hence 80 bytes: 25 rows need 2,000 bytes and 40 rows 3,200.
// Unlike CheckColours, this gives one fault for each bad cell, so a wrong table can give hundreds.
void CheckOffsetTable(const SheetEntry& e, int rows, Findings& f) {
  const size_t need = static_cast<size_t>(rows) * 80;
  if (e.length < need) {
    f.Fault(Head(e) + ": length " + std::to_string(e.length) + " at offset " + G(e.offset) +
            ": expected at least " + G(need) + " (" + std::to_string(rows) +
            " rows of 40 screen offsets)");
    return;
  }
  // A table cut short by the end of the file is not examined in part; CheckEntry has already said
  // so.
  if (e.available < need) return;
  for (size_t i = 0; i < need / 2; ++i) {
    const uint16_t w = support::Load16(e.block + 2 * i);
    // Row 20 starts at 20 * 320 = 6,400 and row 179 ends at 179 * 320 + 319 = 57,599. Zero is let
    // through first, as it means the cell is kept and not screen offset 0.
    if (w == 0 || (w < 64000 && w / 320 >= 20 && w / 320 <= 179)) continue;
    f.Fault(Head(e) + ": row " + std::to_string(i / 40) + ", column " + std::to_string(i % 40) +
            " at offset " + G(At(e, 2 * i)) + ": screen offset " + G(w) +
            (w < 64000 ? " (row " + std::to_string(w / 320) + ")" : " (past the picture)") +
            ": expected 0 (keep the cell) or an offset into rows 20..179 of the view "
            "(6,400..57,599)");
  }
}

// A lens is 40 x 40 signed words, 3,200 bytes. Like the offset tables, it is judged cell by cell,
// with a fault for each bad one.
void CheckLens(const SheetEntry& e, Findings& f) {
  if (e.length < 3200) {
    f.Fault(Head(e) + ": length " + std::to_string(e.length) + " at offset " + G(e.offset) +
            ": expected at least 3,200 (40 rows of 40 displacements)");
    return;
  }
  if (e.available < 3200) return;
  for (size_t i = 0; i < 1600; ++i) {
    // The cast to a signed word is what makes shifts up or to the left come out negative.
    const auto w = static_cast<int16_t>(support::Load16(e.block + 2 * i));
    if (w == kDarkCell) continue;
    int rows, cols;
    SplitShift(w, rows, cols);
    // Both parts must be within 40: 12,840 is 40 rows and 40 columns and passes, while 13,000
    // rounds to 41 rows and -120 columns and fails.
    if (std::abs(rows) <= kLensShift && std::abs(cols) <= kLensShift) continue;
    f.Fault(Head(e) + ": row " + std::to_string(i / 40) + ", column " + std::to_string(i % 40) +
            " at offset " + G(At(e, 2 * i)) + ": displacement " + std::to_string(w) + " (" +
            std::to_string(rows) + " rows, " + std::to_string(cols) +
            " columns): expected 32,000 (a dark cell) or a shift of at most 40 rows and 40 "
            "columns (row * 320 + column)");
  }
}

// Reports a cut block first, then applies the tests of the entry's role. The order matters: the
// role tests return without a word when bytes are missing and rely on this fault having been
// recorded.
void CheckEntry(const SheetEntry& e, Findings& f) {
  if (e.available < e.length)
    f.Fault(Head(e) + ": block of " + G(e.length) + " bytes from offset " + G(e.offset + 2) +
            " is cut short: the file ends after " + G(e.available) + " of them");
  ImageView v;
  switch (e.role) {
    case Role::kKind:
      // CheckRecord stands first in the condition so that kinds from kKindsUsed on still have
      // their record tested; they just skip the size and colour limits.
      if (!CheckRecord(e, f, v) || e.index >= kKindsUsed) return;
      CheckSize(e, v, kMagnifiedSide, kMagnifiedSide, ": the magnified draws refuse larger images", f);
      CheckColours(e, v, 16, 127,
                   " (kinds are also drawn one ramp down, where 1..15 would turn into "
                   "reflection colours)",
                   f);
      return;
    case Role::kWing:
      if (!CheckRecord(e, f, v)) return;
      if (v.width > 30)
        f.Warn(Head(e) + ": " + std::to_string(v.width) +
               " wide: it reaches under the kind image drawn 30 pixels to its right");
      return;
    case Role::kTile:
      if (!CheckRecord(e, f, v)) return;
      CheckSize(e, v, kMagnifiedSide, kMagnifiedSide, ": tiles lie on a 20-pixel grid and are also drawn doubled", f);
      // The upper limit follows from the recolouring: 47 + 80 = 127.
      CheckColours(e, v, 1, 47, " (the scene adds up to 80 to recolour a tile)", f);
      return;
    case Role::kLogo:
      if (!CheckRecord(e, f, v)) return;
      // The limits are what is left of a 320 x 200 screen: 123 + 197 = 320 and 20 + 180 = 200.
      CheckSize(e, v, 197, 180, ": drawn at (123, 20), it must fit on the screen", f);
      // At x = 123, 73 pixels cover columns 123..195, whose middle is 159; 58 rows from 20 end at
      // 77. A larger logo that still fits the screen is a warning, so the file stays valid.
      if (v.width > 73 || v.height > 58)
        f.Warn(Head(e) + ": " + std::to_string(v.width) + " x " + std::to_string(v.height) +
               ": the title has room for 73 x 58 (centred on x = 159, above the line at y = 80)");
      return;
    case Role::kDrifter:
      if (e.index <= 2) {
        if (!CheckRecord(e, f, v)) return;
        // The width must be exactly 40 while the height only has an upper limit, so CheckSize,
        // which tests maximums, does not serve here.
        if (v.width != 40)
          f.Fault(Head(e) + ": width " + std::to_string(v.width) + " (field at offset " +
                  G(At(e, 0)) + " holds " + std::to_string(v.width - 1) +
                  "): expected 40 (the drifter is 40 pixels wide)");
        if (v.height > 40)
          f.Fault(Head(e) + ": height " + std::to_string(v.height) + " (field at offset " +
                  G(At(e, 2)) + " holds " + std::to_string(v.height - 1) +
                  "): expected at most 40");
      } else if (e.index == 4) {
        CheckOffsetTable(e, 25, f);
      } else if (e.index == 5) {
        CheckOffsetTable(e, 40, f);
      } else if (e.index >= 6) {
        CheckLens(e, f);
      }
      return;
  }
}

// Sums up an entry in one phrase for ImageSheetInfo. It records no findings, so each branch tests
// for itself that the bytes are there before it reads them.
std::string Describe(const SheetEntry& e) {
  std::ostringstream d;
  ImageView v;
  const bool image = e.role != Role::kDrifter || e.index <= 3;
  // When ViewImage fails, the entry matches neither of the next two branches and ends as
  // "unreadable".
  if (image && ViewImage(e, v)) {
    // Both starting values lie outside a byte's range, so `hi` stays -1 when the image has no
    // pixel but 0, and the colour range is then left out.
    int lo = 256, hi = -1;
    size_t clear = 0;
    for (size_t i = 0; i < static_cast<size_t>(v.width) * v.height; ++i) {
      const int p = v.pixels[i];
      if (p == 0) ++clear;
      else lo = std::min(lo, p), hi = std::max(hi, p);
    }
    d << v.width << " x " << v.height << " image";
    if (hi >= 0) d << ", colours " << lo << ".." << hi;
    // Adding half the pixel count rounds the percentage to the nearest whole: 150 clear pixels of
    // 400 give (15000 + 200) / 400 = 38.
    d << ", " << (clear * 100 + v.width * v.height / 2) / (v.width * v.height) << "% transparent";
  } else if (e.role == Role::kDrifter && (e.index == 4 || e.index == 5)) {
    const size_t cells = (e.index == 4 ? 25u : 40u) * 40u;
    if (e.available < cells * 2) return "short offset table";
    // Starting values no offset can reach: a 16-bit word gives at most row 204 and column 319.
    int r0 = 999, r1 = -1, c0 = 999, c1 = -1;
    size_t kept = 0;
    for (size_t i = 0; i < cells; ++i) {
      const uint16_t w = support::Load16(e.block + 2 * i);
      if (w == 0) {
        ++kept;
        continue;
      }
      // An offset splits into row and column of the 320-wide screen: 6,415 is row 20, column 15.
      // Nothing is range-checked here, so a wrong table shows its true extremes.
      r0 = std::min(r0, w / 320), r1 = std::max(r1, w / 320);
      c0 = std::min(c0, w % 320), c1 = std::max(c1, w % 320);
    }
    d << (e.index == 4 ? "25" : "40") << " x 40 screen offsets";
    if (r1 >= 0) d << " onto rows " << r0 << ".." << r1 << ", columns " << c0 << ".." << c1;
    d << ", " << kept << " cells kept";
  } else if (e.role == Role::kDrifter && e.index >= 6) {
    if (e.available < 3200) return "short lens";
    int maxR = 0, maxC = 0;
    size_t dark = 0, still = 0;
    for (size_t i = 0; i < 1600; ++i) {
      const auto w = static_cast<int16_t>(support::Load16(e.block + 2 * i));
      // Dark cells are left out of the maximums, which they would otherwise raise to 100 rows.
      if (w == kDarkCell) {
        ++dark;
        continue;
      }
      if (w == 0) ++still;
      int r, c;
      SplitShift(w, r, c);
      maxR = std::max(maxR, std::abs(r)), maxC = std::max(maxC, std::abs(c));
    }
    d << "40 x 40 lens: shifts up to " << maxR << " rows and " << maxC << " columns, " << dark
      << " dark cells, " << still << " unmoved";
  } else {
    d << "unreadable";
  }
  return d.str();
}

}  // namespace

// Splits the file, checks entry by entry into one Findings and lets Report print it and choose the
// result. `used` is what SplitSheet consumed.
int ImageSheetCheck(const std::string& path, std::ostream& out) {
  std::vector<uint8_t> file;
  if (!ReadFileOrSay(path, file, out)) return 1;
  Findings f;
  size_t used = 0;
  const auto entries = SplitSheet(file, used);
  for (const auto& e : entries) {
    if (!e.present) {
      f.Fault(Head(e) + ": missing: the file ends at byte " + G(file.size()) + " after " +
              std::to_string(e.number - 1) + " entries: expected 57 (2-byte length, then the block)");
      // Stopping here gives a short file one message, not one for each entry after the gap.
      break;
    }
    CheckEntry(e, f);
  }
  // Trailing bytes are a warning, so they do not make the sheet invalid.
  if (used < file.size())
    f.Warn(G(file.size() - used) + " bytes after entry 57 (from offset " + G(used) +
           ") are not read");
  return Report(path, f, "57 entries, " + G(used) + " bytes", out);
}

// Lists the sheet without judging it: once the file has been read the result is 0, even when
// entries are missing or cut short.
int ImageSheetInfo(const std::string& path, std::ostream& out) {
  std::vector<uint8_t> file;
  if (!ReadFileOrSay(path, file, out)) return 1;
  size_t used = 0;
  const auto entries = SplitSheet(file, used);
  out << path << ": image sheet, " << G(file.size()) << " bytes\n";
  for (const auto& e : entries) {
    char head[48];
    // snprintf cuts a name too long for the buffer instead of writing past it. The number and name
    // are padded to 22 characters so that the sizes line up.
    std::snprintf(head, sizeof head, "%3d %-18s", e.number, EntryName(e).c_str());
    if (!e.present) {
      out << head << " missing\n";
      continue;
    }
    out << head << " " << G(e.length) << " bytes: " << Describe(e)
        << (e.available < e.length ? " (cut short)" : "") << "\n";
  }
  if (used < file.size()) out << G(file.size() - used) << " bytes after entry 57, not read\n";
  return 0;
}

}  // namespace datatool
