// Shared by the picture data tests: running the built tools, reading the
// built palette and image sheet.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/test_support.h"

namespace pictures_test {

struct ToolRun {
  int code = -1;
  std::string out;  // standard output and error together
};

inline ToolRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
  test_support::CommandResult c = test_support::RunCommand(program, args);
  return ToolRun{c.exit_code, std::move(c.out)};
}

inline ToolRun Tool(const std::vector<std::string>& args) { return RunProgram(ODEMO_DATA_TOOL, args); }

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A fresh folder for one test's files.
inline std::string Scratch(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() /
             ("odemo-pictures-" + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

inline std::string Built(const std::string& name) { return std::string(ODEMO_DATA_DIR) + "/" + name; }

inline uint16_t Word(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// One entry of the image sheet: where its length field is, and its block.
struct Entry {
  size_t offset = 0;
  std::vector<uint8_t> block;
  int Width() const { return (block[0] | block[1] << 8) + 1; }
  int Height() const { return (block[2] | block[3] << 8) + 1; }
  uint8_t Pixel(int x, int y) const { return block[4 + static_cast<size_t>(y * Width() + x)]; }
};

// Entries of a sheet (numbered from 0 here: entry n of the file is [n - 1]).
inline std::vector<Entry> Entries(const std::vector<uint8_t>& sheet, size_t* used = nullptr) {
  std::vector<Entry> entries;
  size_t at = 0;
  while (entries.size() < 57 && at + 2 <= sheet.size()) {
    Entry e;
    e.offset = at;
    const size_t n = Word(sheet, at);
    at += 2;
    const size_t have = std::min(n, sheet.size() - at);
    e.block.assign(sheet.begin() + static_cast<long>(at), sheet.begin() + static_cast<long>(at + have));
    at += have;
    entries.push_back(e);
  }
  if (used) *used = at;
  return entries;
}

// A sheet made of these entries.
inline std::vector<uint8_t> Join(const std::vector<Entry>& entries) {
  std::vector<uint8_t> sheet;
  for (const auto& e : entries) {
    sheet.push_back(static_cast<uint8_t>(e.block.size() & 0xFF));
    sheet.push_back(static_cast<uint8_t>(e.block.size() >> 8));
    sheet.insert(sheet.end(), e.block.begin(), e.block.end());
  }
  return sheet;
}

struct Rgb {
  int r, g, b;
  int Light() const { return r * 3 + g * 6 + b; }
};

inline std::vector<Rgb> ReadPalette(const std::string& path) {
  std::vector<Rgb> p;
  std::ifstream in(path);
  Rgb c{};
  while (in >> c.r >> c.g >> c.b) p.push_back(c);
  return p;
}

// The show's first palette: ramps of 16 from black to blue, green, cyan,
// red, magenta, yellow, white, white.
inline Rgb ShowRamp(int ramp, int k) {
  static const int tops[8][3] = {{0, 0, 63},  {0, 63, 0},  {0, 63, 63},  {63, 0, 0},
                                 {63, 0, 63}, {63, 63, 0}, {63, 63, 63}, {63, 63, 63}};
  auto v = [&](int t) { return (t * k * 2 + 15) / 30; };  // round(t * k / 15), no ties occur
  return {v(tops[ramp][0]), v(tops[ramp][1]), v(tops[ramp][2])};
}

}  // namespace pictures_test
