// An RGB picture, with or without transparency, written as a PNG file by
// the program's own writer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace datatool {

struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, row by row
  std::vector<uint8_t> alpha;  // one byte a pixel when the picture has transparency

  RgbImage(int w, int h, uint8_t r, uint8_t g, uint8_t b);
  void Set(int x, int y, uint8_t r, uint8_t g, uint8_t b);  // ignores pixels off the picture
};

bool WritePng(const std::string& path, const RgbImage& image, std::string& why);

}  // namespace datatool
