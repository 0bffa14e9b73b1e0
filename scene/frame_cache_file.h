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
// The tables depend on no input, so the cache's first 224,000 bytes are the
// same wherever it is made: their SHA-256. A cache with any other bytes
// there is damaged, though every entry be one the generator could make.
inline constexpr const char* kFrameCacheSha256 = "b0649e93f1f9cfda8bf35275b9f7d20a160db6b66d8acce63b4e0a87eef3449b";

// Every entry the generator can make: the row selectors of all seven tables
// are never negative, so an entry starts in picture row 100 or later, and
// entries past row 198 are moved up a row. A table with any entry outside
// is damaged.
constexpr uint16_t kLowestFrameEntry = 32000;   // row 100, column 0
constexpr uint16_t kHighestFrameEntry = 63679;  // row 198, column 319

inline uint16_t FrameTableEntryAt(const uint8_t* table, size_t i) {
  return uint16_t(table[2 * i] | (table[2 * i + 1] << 8));
}

}  // namespace demo
