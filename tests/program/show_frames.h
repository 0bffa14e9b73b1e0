// Reads back the frames a --record run wrote: DIR/frames.txt and the PNGs.
#pragma once
#include <png.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testing_odemo {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
  bool Black() const { return r == 0 && g == 0 && b == 0; }
};

struct Frame {
  std::string file;
  int64_t time_ms = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3
  Rgb At(int x, int y) const {
    const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return {p[0], p[1], p[2]};
  }
};

inline bool ReadPng(const std::string& path, Frame* frame) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  frame->width = int(image.width);
  frame->height = int(image.height);
  frame->rgb.resize(PNG_IMAGE_SIZE(image));
  bool ok = png_image_finish_read(&image, nullptr, frame->rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// Every frame of a recording, in order (pixels read when `pixels`).
inline std::vector<Frame> ReadRecording(const std::string& dir, bool pixels = true) {
  std::vector<Frame> frames;
  std::ifstream index(dir + "/frames.txt");
  std::string line;
  while (std::getline(index, line)) {
    std::istringstream in(line);
    Frame f;
    in >> f.file >> f.time_ms;
    if (f.file.empty()) continue;
    if (pixels && !ReadPng(dir + "/" + f.file, &f)) continue;
    frames.push_back(std::move(f));
  }
  return frames;
}

// A 6-bit DAC value as the recorder widens it, and back.
inline uint8_t To8(int v) { return uint8_t(((v & 63) << 2) | ((v & 63) >> 4)); }
inline int To6(uint8_t v) { return v >> 2; }

// The colour the palette's reflection half gives a colour of the lower half.
inline Rgb Reflected(Rgb c) {
  return {To8(To6(c.r) / 2), To8(To6(c.g) / 2), To8((To6(c.b) + 63) / 2)};
}

}  // namespace testing_odemo
