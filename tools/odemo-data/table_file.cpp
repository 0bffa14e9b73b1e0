// "AMBER.TAB": the frame table cache, seven tables of 80 x 200 16-bit
// offsets into the scene buffer.
#include <algorithm>

#include "scene/frame_cache_file.h"
#include "support/sha256.h"
#include "tools/odemo-data/image_sheet_entries.h"
#include "tools/odemo-data/picture_files.h"

namespace datatool {
namespace {

// The cache's layout and the entries its generator makes, as the demo has them.
constexpr size_t kTables = demo::kFrameTableCount;
// Stride from one table to the next in the file: FrameTableInfo multiplies it by the table number
// to find a table's first entry.
constexpr size_t kTableBytes = demo::kFrameTableBytes;
constexpr size_t kCacheBytes = size_t(demo::kFrameCacheBytes);
constexpr uint16_t kLowest = demo::kLowestFrameEntry, kHighest = demo::kHighestFrameEntry;

std::string G(size_t n) { return Grouped(static_cast<long long>(n)); }

}  // namespace

// Returns 1 when the file cannot be read, otherwise what Report makes of the findings. Size, range
// and hash are tested in that order, each only where the one before leaves it meaningful.
int FrameTableCheck(const std::string& path, std::ostream& out) {
  std::vector<uint8_t> file;
  if (!ReadFileOrSay(path, file, out)) return 1;
  Findings f;
  // The loop below reads the full cache length without further bounds tests, so a shorter file
  // must never reach it.
  if (file.size() < kCacheBytes) {
    f.Fault("size " + G(file.size()) + " bytes: expected at least 224,000 (seven tables of "
            "32,000); the demo would compute the tables again and write the file anew");
  } else {
    for (size_t i = 0; i < kCacheBytes / 2; ++i) {
      const uint16_t v = support::Load16(&file[2 * i]);
      if (v >= kLowest && v <= kHighest) continue;
      // Each table has 16,000 entries in rows of 200. Entry 16,405 is table 1, row 2, column 5, at
      // byte offset 32,810, since an entry takes two bytes.
      const size_t table = i / 16000, row = i % 16000 / 200, col = i % 200;
      f.Fault("table " + std::to_string(table) + ", row " + std::to_string(row) + ", column " +
              std::to_string(col) + " at offset " + G(2 * i) + ": entry " + G(v) +
              ": expected " + G(kLowest) + ".." + G(kHighest) +
              " (an offset into rows 100..198 of the source picture, as the generator makes "
              "them); the demo would compute the tables again");
    }
    // Entries in range are not enough: the demo trusts only the tables the
    // generator makes, byte for byte.
    if (f.faults.empty() && support::Sha256Hex(file.data(), kCacheBytes) != demo::kFrameCacheSha256)
      f.Fault("the seven tables are not the ones the generator makes (their SHA-256 differs), though "
              "every entry lies in the picture: the demo would compute the tables again");
    // Extra bytes are only a warning, as the range test and the hash both stop at the cache's
    // length.
    if (file.size() > kCacheBytes)
      f.Warn(G(file.size() - kCacheBytes) + " bytes after 224,000 are not read");
  }
  return Report(path, f, "7 frame tables", out);
}

// Prints the range of each table. Unlike FrameTableCheck it computes no hash, so a result of 0
// says only that the file is long enough and every entry is in range.
int FrameTableInfo(const std::string& path, std::ostream& out) {
  std::vector<uint8_t> file;
  if (!ReadFileOrSay(path, file, out)) return 1;
  out << path << ": frame table cache, " << G(file.size()) << " bytes";
  if (file.size() < kCacheBytes) {
    out << ", shorter than 224,000: the demo would rebuild it\n";
    return 1;
  }
  out << "\n";
  bool valid = true;
  for (size_t t = 0; t < kTables; ++t) {
    // The bounds start at opposite extremes, so the first entry read replaces both.
    uint16_t lo = 0xFFFF, hi = 0;
    size_t bad = 0;
    for (size_t i = 0; i < 16000; ++i) {
      const uint16_t v = support::Load16(&file[t * kTableBytes + 2 * i]);
      lo = std::min(lo, v), hi = std::max(hi, v);
      if (v < kLowest || v > kHighest) ++bad;
    }
    // A source row is 320 entries wide, so dividing an offset by 320 gives its row: 32,000 is the
    // start of row 100.
    out << "  table " << t << ": entries " << G(lo) << ".." << G(hi) << " (source rows "
        << lo / 320 << ".." << hi / 320 << ")";
    if (bad) out << ", " << G(bad) << " outside " << G(kLowest) << ".." << G(kHighest);
    out << "\n";
    valid = valid && bad == 0;
  }
  if (file.size() > kCacheBytes) out << G(file.size() - kCacheBytes) << " bytes after 224,000, not read\n";
  return valid ? 0 : 1;
}

}  // namespace datatool
