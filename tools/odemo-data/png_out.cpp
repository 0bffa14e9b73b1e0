/*
 * Holds a picture as packed RGB bytes and hands it to the program's PNG writer, interleaving the
 * alpha bytes as a fourth channel when there is one for each pixel.
 */
#include "tools/odemo-data/png_out.h"

#include <vector>

#include "platform/host/png_writer.h"

namespace datatool {

RgbImage::RgbImage(int w, int h, uint8_t r, uint8_t g, uint8_t b) : width(w), height(h) {
  // Widened before multiplying, so that the product is not formed in int.
  rgb.resize(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = r, rgb[i + 1] = g, rgb[i + 2] = b;
}

void RgbImage::Set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  const size_t i = (static_cast<size_t>(y) * width + x) * 3;
  rgb[i] = r, rgb[i + 1] = g, rgb[i + 2] = b;
}

bool WritePng(const std::string& path, const RgbImage& image, std::string& why) {
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  bool ok;
  // An alpha vector of any other size, the empty one included, is left out and the picture is
  // written as plain RGB.
  if (image.alpha.size() == pixels) {
    std::vector<uint8_t> rgba(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
      for (size_t c = 0; c < 3; ++c) rgba[4 * i + c] = image.rgb[3 * i + c];
      rgba[4 * i + 3] = image.alpha[i];
    }
    ok = pc::WriteRgbaPng(path, image.width, image.height, rgba.data());
  } else {
    ok = pc::WritePng(path, image.width, image.height, image.rgb.data());
  }
  if (!ok) why = path + ": cannot be written";
  return ok;
}

}  // namespace datatool
