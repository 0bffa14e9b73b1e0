/*
 * Keeps one driver slot, an open flag and the drawing defaults, and paints straight into display
 * memory at one byte per pixel. AddUserDriver sets the driver's name and detect routine,
 * RegisterDriverImage accepts an image carrying that name, and InitGraph needs both before it
 * opens the display and enters graphics mode. The way out runs through the BIOS: CloseGraphics
 * calls SetTextMode, and the hook that InitGraph installed closes the display. Failures are kept
 * in a stored result, which LastGraphResult returns without resetting.
 */
#include "platform/services/bgi.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/services/bios.h"
#include "platform/devices/display.h"
#include "platform/services/font8x8.h"
#include "platform/devices/memory.h"
#include "platform/devices/vga.h"

namespace pc {

// Our driver image: the "pk" signature, a readable title ending in ^Z, then
// the length-prefixed name of the driver it holds. It drives the emulated VGA.
const uint8_t kSvga256DriverImage[] =
    "pk\x08\x08"
    "BGI Device Driver (SVGA256) 1.7 for the odemo virtual PC: 320 x 200, 256 colours\r\n"
    "\x1a"
    "\x07"
    "SVGA256";

namespace {

constexpr int16_t kUserDriverNumber = 10;
// An image comes without a length, so the search for the ^Z gives up after index 255 instead of
// running on through memory.
constexpr size_t kMaxImageTitle = 256;
const char kDriverFile[] = "SVGA256.BGI";
const char kFontFile[] = "ODEMO8.CHR";

enum : int16_t {
  grOk = 0,
  grNoInitGraph = -1,
  grNotDetected = -2,
  grFileNotFound = -3,
  grInvalidDriver = -4,
  grError = -11,
  grInvalidMode = -10,
};

struct BgiState {
  std::string user_driver;
  DetectRoutine detect = nullptr;
  bool image_registered = false;
  int16_t result = grOk;
  bool open = false;
  uint8_t colour = 255;
  uint8_t horizontal = kLeftText;
  uint8_t vertical = kTopText;
};

// Allocated once and never freed, so no destructor at program exit can take the state away from
// late callers.
BgiState& Bgi() {
  static BgiState* state = new BgiState();
  return *state;
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The name a driver image carries, or empty when it is not a driver image.
std::string ImageDriverName(const uint8_t* image) {
  if (!image || image[0] != 'p' || image[1] != 'k') return {};
  for (size_t i = 2; i < kMaxImageTitle; ++i) {
    if (image[i] == 0x1A) {
      // In kSvga256DriverImage the byte after 1Ah is 7, so the seven characters from i + 2 are the
      // name. A length of 0 or above 8 rejects the image.
      size_t n = image[i + 1];
      if (n == 0 || n > 8) return {};
      return std::string(reinterpret_cast<const char*>(image + i + 2), n);
    }
  }
  return {};
}

void CloseDisplay() {
  BgiState& g = Bgi();
  if (!g.open) return;
  // Cleared before DisplayClose, so a nested call returns at the check above.
  g.open = false;
  DisplayClose();
}

}  // namespace

void BgiInit() {
  // Must come before the reset, which would lose the open flag and leave the display open.
  CloseDisplay();
  Bgi() = BgiState();
}

int16_t AddUserDriver(const std::string& name, DetectRoutine detect) {
  BgiState& g = Bgi();
  g.user_driver = name;
  g.detect = detect;
  // An image registered for the earlier name no longer counts; without a new RegisterDriverImage,
  // InitGraph ends in grFileNotFound.
  g.image_registered = false;
  return kUserDriverNumber;
}

int16_t RegisterDriverImage(const uint8_t* image) {
  BgiState& g = Bgi();
  std::string name = ImageDriverName(image);
  // A refused image changes only the result: an earlier registration under the current name stays
  // valid.
  if (name.empty() || g.user_driver.empty() || !SameName(name, g.user_driver)) {
    g.result = grInvalidDriver;
    return grInvalidDriver;
  }
  g.image_registered = true;
  return kUserDriverNumber;
}

void InitGraph(int16_t& driver, int16_t& mode, const std::string& /*path*/) {
  BgiState& g = Bgi();
  // Driver 0 asks for detection, and the routine's return value becomes the mode: 0 goes on as
  // driver 10, mode 0; 2 is refused further down as grInvalidMode; a negative value, or no
  // routine, gives grNotDetected.
  if (driver == 0) {
    int16_t detected = g.detect ? g.detect() : int16_t(-1);
    if (detected < 0) {
      g.result = grNotDetected;
      driver = grNotDetected;
      return;
    }
    driver = kUserDriverNumber;
    mode = detected;
  }
  if (driver != kUserDriverNumber || g.user_driver.empty()) {
    g.result = grNotDetected;
    driver = grNotDetected;
    return;
  }
  if (!g.image_registered) {
    g.result = grFileNotFound;
    driver = grFileNotFound;
    return;
  }
  // Only mode 0 exists. Unlike the other failures, this one leaves the caller's driver number as
  // it is.
  if (mode != 0) {
    g.result = grInvalidMode;
    return;
  }
  // A display that is already open is kept, and the call just sets the mode afresh.
  if (!g.open) {
    std::string why;
    if (!DisplayOpen(&why)) {
      std::fprintf(stderr, "odemo: no display to open a window on (%s); --headless runs without one\n",
                   why.c_str());
      g.result = grNotDetected;
      driver = grNotDetected;
      return;
    }
    g.open = true;
  }
  // The mode set: memory cleared, the default palette, the library's defaults.
  std::memset(DisplayMemory(), 0, kDisplayBytes);
  VgaLoadDefaultPalette();
  g.colour = 255;
  g.horizontal = kLeftText;
  g.vertical = kTopText;
  g.result = grOk;
  SetGraphicsMode(true);
  // Every later SetTextMode closes the display through this hook, not only the one in
  // CloseGraphics.
  SetTextModeHook([] { CloseDisplay(); });
}

int16_t LastGraphResult() { return Bgi().result; }

std::string GraphErrorText(int16_t code) {
  switch (code) {
    case 0: return "No error";
    case -1: return "(BGI) graphics not installed";
    case -2: return "Graphics hardware not detected";
    case -3: return std::string("Device driver file not found (") + kDriverFile + ")";
    case -4: return std::string("Invalid device driver file (") + kDriverFile + ")";
    case -5: return "Not enough memory to load driver";
    case -6: return "Out of memory in scan fill";
    case -7: return "Out of memory in flood fill";
    case -8: return std::string("Font file not found (") + kFontFile + ")";
    case -9: return "Not enough memory to load font";
    case -10: return "Invalid graphics mode for selected driver";
    case -11: return "Graphics error";
    case -12: return "Graphics I/O error";
    case -13: return std::string("Invalid font file (") + kFontFile + ")";
    case -14: return "Invalid font number";
    case -18: return "Invalid version";
    default: return "Graphics error (" + std::to_string(code) + ")";
  }
}

void ClearDisplay() {
  // Clears kShownBytes, not the kDisplayBytes of a mode set, and leaves the palette, colour and
  // alignment alone.
  std::memset(DisplayMemory(), 0, kShownBytes);
}

void PutImageCopy(int16_t x, int16_t y, const uint8_t* image) {
  uint8_t* display = DisplayMemory();
  // The image starts with two little-endian words holding width and height less one: bytes 3Fh 01h
  // are 319, so 320 columns.
  const int w = (image[0] | (image[1] << 8)) + 1;
  const int h = (image[2] | (image[3] << 8)) + 1;
  const uint8_t* p = image + 4;
  for (int row = 0; row < h; ++row) {
    int ty = y + row;
    // The source pointer advances for clipped pixels too; otherwise the rest of the image would
    // shift.
    for (int col = 0; col < w; ++col, ++p) {
      int tx = x + col;
      if (tx >= 0 && tx < kShownWidth && ty >= 0 && ty < kShownHeight)
        display[ty * kShownWidth + tx] = *p;
    }
  }
}

void SetDrawColour(uint8_t colour) { Bgi().colour = colour; }

void SetTextAlign(uint8_t horizontal, uint8_t vertical) {
  Bgi().horizontal = horizontal;
  Bgi().vertical = vertical;
}

void TextAt(int16_t x, int16_t y, const std::string& text) {
  BgiState& g = Bgi();
  uint8_t* display = DisplayMemory();
  const int width = int(text.size()) * 8;
  int left = x, top = y;
  // Five characters are 40 pixels wide, so with x = 160 centred text starts at 140 and
  // right-aligned text at 120.
  if (g.horizontal == kCenterText) left = x - width / 2;
  else if (g.horizontal == kRightText) left = x - width;
  // Bottom alignment moves up 7, not 8, so that y is the glyph's last row: y = 199 fills rows 192
  // to 199.
  if (g.vertical == kCenterText) top = y - 4;
  else if (g.vertical == kBottomText) top = y - 7;
  for (size_t i = 0; i < text.size(); ++i) {
    const Glyph8x8& glyph = Font8x8Glyph(static_cast<uint8_t>(text[i]));
    for (int row = 0; row < 8; ++row) {
      int ty = top + row;
      if (ty < 0 || ty >= kShownHeight) continue;
      for (int col = 0; col < 8; ++col) {
        int tx = left + int(i) * 8 + col;
        // Bit 7 is the leftmost pixel. Clear bits are skipped, so the background shows through the
        // text.
        if (tx < 0 || tx >= kShownWidth || !(glyph[size_t(row)] & (0x80 >> col))) continue;
        display[ty * kShownWidth + tx] = g.colour;
      }
    }
  }
}

void CloseGraphics() {
  if (!Bgi().open) return;
  SetTextMode();  // its hook closes the display
}

}  // namespace pc
