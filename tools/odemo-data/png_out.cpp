#include "tools/odemo-data/png_out.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace datatool {

RgbImage::RgbImage(int w, int h, uint8_t r, uint8_t g, uint8_t b) : width(w), height(h) {
  rgb.resize(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = r, rgb[i + 1] = g, rgb[i + 2] = b;
}

void RgbImage::Set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  const size_t i = (static_cast<size_t>(y) * width + x) * 3;
  rgb[i] = r, rgb[i + 1] = g, rgb[i + 2] = b;
}

bool WritePng(const std::string& path, const RgbImage& image, std::string& why) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    why = path + ": cannot be written";
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    why = path + ": writing the PNG failed";
    return false;
  }
  png_init_io(png, file);
  const bool alpha = image.alpha.size() == static_cast<size_t>(image.width) * image.height;
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(image.width) * 4);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* rgb = image.rgb.data() + static_cast<size_t>(y) * image.width * 3;
    if (!alpha) {
      png_write_row(png, rgb);
      continue;
    }
    for (int x = 0; x < image.width; ++x) {
      for (int c = 0; c < 3; ++c) row[static_cast<size_t>(x) * 4 + c] = rgb[x * 3 + c];
      row[static_cast<size_t>(x) * 4 + 3] = image.alpha[static_cast<size_t>(y) * image.width + x];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  const bool closed = std::fclose(file) == 0;
  if (!closed) why = path + ": cannot be written";
  return closed;
}

}  // namespace datatool
