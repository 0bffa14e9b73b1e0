// The frame table cache file "AMBER.TAB": the seven frame tables one after
// another, each 80 rows of 200 unsigned 16-bit little-endian entries, with no
// header. The demo, its data checker and the tests all read it by this.
#pragma once
#include <cstddef>
#include <cstdint>

namespace demo {

inline constexpr const char* kFrameCacheName = "AMBER.TAB";
// Written under this name first and renamed into place once complete.
inline constexpr const char* kFrameCacheTempName = "AMBER.TA$";
constexpr int kFrameTableCount = 7;
constexpr uint32_t kFrameTableBytes = 32000;
constexpr int32_t kFrameCacheBytes = kFrameTableCount * int32_t(kFrameTableBytes);

// Every entry the generator can make: the row selectors of all seven tables
// are never negative, so an entry starts in picture row 100 or later, and
// entries past row 198 are moved up a row. A table with any entry outside
// is damaged.
constexpr uint16_t kLowestFrameEntry = 32000;   // row 100, column 0
constexpr uint16_t kHighestFrameEntry = 63679;  // row 198, column 319

inline uint16_t FrameTableEntryAt(const uint8_t* table, size_t i) {
  return uint16_t(table[2 * i] | (table[2 * i + 1] << 8));
}

// True when every entry of a 32,000-byte table is one the generator makes.
inline bool FrameTableIntact(const uint8_t* table) {
  for (size_t i = 0; i < kFrameTableBytes / 2; ++i) {
    const uint16_t e = FrameTableEntryAt(table, i);
    if (e < kLowestFrameEntry || e > kHighestFrameEntry) return false;
  }
  return true;
}

}  // namespace demo
