// Reads back the WAV files a --record run wrote (PCM mono, 8 or 16 bits).
#pragma once
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testing_odemo {

// Loads the whole file and picks the rate, sample width and samples from fixed offsets, without
// walking the chunks.
struct Wav {
  uint32_t rate = 0;
  uint16_t bits = 0;
  std::vector<uint8_t> data;
};

inline Wav ReadWav(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  Wav w;
  // A missing or short file gives rate 0 and no data; past here, size minus 44 cannot wrap.
  if (b.size() < 44) return w;
  auto u32 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24); };
  w.rate = u32(24);
  w.bits = uint16_t(b[34] | b[35] << 8);
  // A header claiming 1000 bytes in a 544-byte file yields the 500 present.
  uint32_t size = std::min<uint32_t>(u32(40), uint32_t(b.size() - 44));
  w.data.assign(b.begin() + 44, b.begin() + 44 + size);
  return w;
}

}  // namespace testing_odemo
