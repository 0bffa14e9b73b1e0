// The frame table generator: seven distortions of the source picture, each
// a table of 80 rows by 200 columns of 16-bit byte offsets into sceneBuffer.
#pragma once
#include <cstdint>

namespace demo {

constexpr int kTableRows = 80;
constexpr int kTableColumns = 200;
constexpr uint32_t kSourcePictureStart = 32000;  // byte of picture row 100

// Overwrites bytes 0..31,999 of sceneBuffer with table currentTable, entries
// little-endian, row after row.
void GenerateFrameTable();

// The entry of one cell of table `table` (0..6), as GenerateFrameTable
// stores it.
uint16_t FrameTableEntry(uint16_t table, int32_t a, int32_t b);

}  // namespace demo
