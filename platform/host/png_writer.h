// PNG files: the window's screenshots (true colour), the recorder's frames
// (palette pictures), and the tests that read them back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// Writes a width x height picture of 8-bit RGB triples, row by row.
// `fast` trades file size for speed (the recorder). On failure answers false
// and says why in *error.
bool WritePng(const std::string& path, int width, int height, const uint8_t* rgb,
              bool fast = false, std::string* error = nullptr);

// The same for 8-bit RGBA quadruples (the data tool's icon, with its
// transparent corners).
bool WriteRgbaPng(const std::string& path, int width, int height, const uint8_t* rgba,
                  std::string* error = nullptr);

// The same for a picture of palette indices; palette holds 256 RGB triples.
bool WriteIndexedPng(const std::string& path, int width, int height, const uint8_t* pixels,
                     const uint8_t* palette, bool fast = false, std::string* error = nullptr);

// Reads a PNG as 8-bit RGB (any colour type is converted; alpha dropped).
bool ReadPng(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgb,
             std::string* error = nullptr);

}  // namespace pc
