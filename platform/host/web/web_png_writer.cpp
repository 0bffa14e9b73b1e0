// PNG files without libpng (the web build): the picture goes into stored,
// uncompressed deflate blocks, which every PNG reader takes. Reading is not
// needed there.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/host/png_writer.h"

namespace pc {
namespace {

// The CRC-32 that PNG uses, a byte at a time through a table built on the first call. It is
// inverted on entry and exit, so passing an earlier result as crc continues it over more bytes.
uint32_t Crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
  static uint32_t table[256];
  static bool made = false;
  if (!made) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    made = true;
  }
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Highest byte first, as PNG and the zlib checksum need: 320 becomes 0, 0, 1, 64.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  Put32(out, uint32_t(data.size()));
  // The length counts the data alone, but the CRC covers the type as well, so its start is taken
  // after the length.
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put32(out, Crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored blocks holding `raw`.
std::vector<uint8_t> Stored(const std::vector<uint8_t>& raw) {
  // The zlib header: deflate with a 32 KB window. As a 16-bit number it must divide by 31, and
  // 0x7801 is 31 * 991.
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t pos = 0;
  // The body runs at least once, so empty input still gets its final block.
  do {
    // A stored block's length has 16 bits: 70000 bytes become blocks of 65535 and 4465. The first
    // byte is 1 on the last block only, and the length follows low byte first, then its
    // complement.
    size_t n = std::min<size_t>(65535, raw.size() - pos);
    z.push_back(pos + n == raw.size() ? 1 : 0);
    z.push_back(uint8_t(n));
    z.push_back(uint8_t(n >> 8));
    z.push_back(uint8_t(~n));
    z.push_back(uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + long(pos), raw.begin() + long(pos + n));
    pos += n;
  } while (pos < raw.size());
  // Adler-32 of the uncompressed bytes, which closes the zlib stream.
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Put32(z, (b << 16) | a);
  return z;
}

// A picture of `depth` bytes per pixel in PNG colour type `type` (2 RGB, 6
// RGBA, 3 palette indices with the 256 RGB entries of `palette`).
bool WriteFile(const std::string& path, int width, int height, uint8_t type, size_t depth,
               const uint8_t* pixels, const uint8_t* palette, std::string* error) {
  const size_t row_bytes = size_t(width) * depth;
  std::vector<uint8_t> raw;
  raw.reserve(size_t(height) * (row_bytes + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    const uint8_t* row = pixels + size_t(y) * row_bytes;
    raw.insert(raw.end(), row, row + row_bytes);
  }
  std::vector<uint8_t> header;
  Put32(header, uint32_t(width));
  Put32(header, uint32_t(height));
  // Bit depth 8, the colour type, then the standard compression and filter methods and no
  // interlacing.
  header.insert(header.end(), {8, type, 0, 0, 0});
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Chunk(file, "IHDR", header);
  // PNG requires the palette before the picture data.
  if (palette) Chunk(file, "PLTE", std::vector<uint8_t>(palette, palette + 768));
  Chunk(file, "IDAT", Stored(raw));
  Chunk(file, "IEND", {});
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(file.data(), 1, file.size(), f) == file.size();
  // Buffered bytes may reach the disk only at the close, so a failure there counts as a failed
  // write.
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok && error) *error = path + ": " + std::strerror(errno);
  return ok;
}

}  // namespace

// The `fast` switch has no effect here, since nothing is compressed either way.
bool WritePng(const std::string& path, int width, int height, const uint8_t* rgb, bool,
              std::string* error) {
  return WriteFile(path, width, height, 2, 3, rgb, nullptr, error);
}

bool WriteRgbaPng(const std::string& path, int width, int height, const uint8_t* rgba,
                  std::string* error) {
  return WriteFile(path, width, height, 6, 4, rgba, nullptr, error);
}

bool WriteIndexedPng(const std::string& path, int width, int height, const uint8_t* pixels,
                     const uint8_t* palette, bool, std::string* error) {
  return WriteFile(path, width, height, 3, 1, pixels, palette, error);
}

// The size and pixel outputs are left untouched.
bool ReadPng(const std::string& path, int*, int*, std::vector<uint8_t>*, std::string* error) {
  if (error) *error = path + ": reading pictures is not available in this build";
  return false;
}

}  // namespace pc
