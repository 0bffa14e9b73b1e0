// The drifter's generated blocks: two tables of absolute screen offsets
// (a zoom and a mirror onto fixed parts of the view) and seven lenses of
// displacements (row * 320 + column), 16-bit little-endian words.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace imgdata {

// The cell a lens paints with colour 0.
constexpr int kDarkCell = 32000;

// The block for `name`, or an empty block when there is no such table.
std::vector<uint8_t> DrifterTable(const std::string& name);

// 4 for the 25-row offset table, 5 for the 40-row one, 6 for a lens, 0 for
// no such table: the drifter kinds a table can serve.
int DrifterTableKind(const std::string& name);

std::vector<std::string> DrifterTableNames();

}  // namespace imgdata
