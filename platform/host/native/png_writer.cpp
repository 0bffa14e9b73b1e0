/*
 * Turns RGB, RGBA and palette pictures into PNG files through libpng, and reads a PNG back as
 * plain RGB. The three public writers differ only in the channel count and palette they hand to
 * Write, which looks after the files, while WriteWhole does the encoding. A libpng failure on
 * either side jumps back to a setjmp in the function that made the calls, which frees libpng's
 * structs and returns false with a message.
 */
#include "platform/host/png_writer.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/host_files.h"

namespace pc {
namespace {

// Closes the file on every return from ReadPng, the one after a libpng jump included, since that
// jump lands in the same function.
struct File {
  std::FILE* f;
  ~File() {
    if (f) std::fclose(f);
  }
};

// libpng's failures come back through the jump, said by the caller once;
// its own handler would print them too.
[[noreturn]] void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void QuietWarning(png_structp, png_const_charp) {}

// A caller that wants no message may pass null.
void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Rows of `channels` bytes a pixel: RGB, RGBA, or indices into `palette` (256 RGB).
bool WriteWhole(std::FILE* f, const std::string& path, int width, int height, const uint8_t* data,
                int channels, const uint8_t* palette, bool fast, std::string* error) {
  // Cleared so that the failure branch below can tell a system error from one that libpng raised
  // itself, which leaves errno at 0 and gets the general text.
  errno = 0;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    SetError(error, path + ": out of memory");
    return false;
  }
  // Must be set before the first libpng call that can fail: QuietError jumps here, and setjmp then
  // returns nonzero.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    SetError(error, path + ": " + (errno ? std::strerror(errno) : "cannot write the picture"));
    return false;
  }
  png_init_io(png, f);
  if (fast) {
    png_set_compression_level(png, 1);
    // Filters seldom pay on palette pictures.
    png_set_filter(png, 0, palette ? PNG_FILTER_NONE : PNG_FILTER_NONE | PNG_FILTER_SUB);
  }
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
               palette ? PNG_COLOR_TYPE_PALETTE
               : channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA
                               : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  if (palette) {
    // The palette must hold 768 bytes: entry 2, for example, is read from bytes 6 to 8.
    for (int i = 0; i < 256; ++i) colours[i] = png_color{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    png_set_PLTE(png, info, colours, 256);
  }
  png_write_info(png, info);
  // Rows are packed without padding. With 320 RGBA pixels a row, row 2 starts at byte 2 * 320 * 4
  // = 2560.
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(data + size_t(y) * size_t(width) * size_t(channels)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Pushes out what stdio still buffers, so that a failed write is seen before the picture counts
  // as whole.
  if (std::fflush(f) != 0) {
    SetError(error, path + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

// The picture is written under a temporary name and renamed into place when
// whole: a full disk or the file-size limit leaves no part of one. Only a
// regular file is written or replaced.
bool Write(const std::string& path, int width, int height, const uint8_t* data, int channels,
           const uint8_t* palette, bool fast, std::string* error) {
  struct stat st;
  // A path that stat cannot find passes, as a new picture has no file yet.
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    SetError(error, path + ": not a regular file");
    return false;
  }
  const std::string part = path + ".part";
  std::string why;
  std::FILE* f = HostCreateForWriting(part, true, &why);
  if (!f) {
    SetError(error, why);
    return false;
  }
  bool whole = WriteWhole(f, path, width, height, data, channels, palette, fast, error);
  // The file is closed whether or not the encoding worked, but a close error is reported only if
  // no earlier one was.
  if (std::fclose(f) != 0 && whole) {
    SetError(error, path + ": " + std::strerror(errno));
    whole = false;
  }
  // The part file lies in the same directory, so the rename stays within it; until it succeeds, an
  // older picture at the path is untouched.
  if (whole && std::rename(part.c_str(), path.c_str()) != 0) {
    SetError(error, path + ": " + std::strerror(errno));
    whole = false;
  }
  if (!whole) std::remove(part.c_str());
  return whole;
}

}  // namespace

bool WritePng(const std::string& path, int width, int height, const uint8_t* rgb, bool fast,
              std::string* error) {
  return Write(path, width, height, rgb, 3, nullptr, fast, error);
}

bool WriteRgbaPng(const std::string& path, int width, int height, const uint8_t* rgba,
                  std::string* error) {
  return Write(path, width, height, rgba, 4, nullptr, false, error);
}

// Each pixel is one byte, an index into the palette.
bool WriteIndexedPng(const std::string& path, int width, int height, const uint8_t* pixels,
                     const uint8_t* palette, bool fast, std::string* error) {
  return Write(path, width, height, pixels, 1, palette, fast, error);
}



bool ReadPng(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgb,
             std::string* error) {
  File file{std::fopen(path.c_str(), "rb")};
  if (!file.f) {
    SetError(error, path + ": " + std::strerror(errno));
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    SetError(error, path + ": out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    SetError(error, path + ": not a readable PNG");
    return false;
  }
  png_init_io(png, file.f);
  png_read_info(png, info);
  // These four conversions bring palette, grey, 16-bit and transparent pictures alike to 8-bit
  // RGB, which the 3 bytes a pixel below rely on. They must be asked for before
  // png_read_update_info, which puts them into effect.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_read_update_info(png, info);
  int w = int(png_get_image_width(png, info)), h = int(png_get_image_height(png, info));
  // A failure after this leaves rgb already resized, with width and height not yet set, so the
  // results belong together only when true is returned.
  rgb->assign(size_t(w) * size_t(h) * 3, 0);
  for (int y = 0; y < h; ++y) png_read_row(png, rgb->data() + size_t(y) * size_t(w) * 3, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  *width = w;
  *height = h;
  return true;
}

}  // namespace pc
