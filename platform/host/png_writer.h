// PNG files of true-colour pictures: the window's screenshots, the recorder's
// frames, and the tests that read them back.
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

// Reads a PNG as 8-bit RGB (any colour type is converted; alpha dropped).
bool ReadPng(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgb,
             std::string* error = nullptr);

}  // namespace pc
