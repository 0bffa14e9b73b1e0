// The emulated VGA in mode 13h: the DAC (ports 3C7h, 3C8h, 3C9h) and the
// input status register 3DAh, whose blanking and retrace bits follow the
// machine clock (70 frames a second, 449 lines a frame, 800 dots a line of
// which 640 are shown, 400 of the lines shown).
#pragma once
#include <array>
#include <cstdint>

namespace pc {

constexpr uint16_t kDacReadIndexPort = 0x3C7;
constexpr uint16_t kDacWriteIndexPort = 0x3C8;
constexpr uint16_t kDacDataPort = 0x3C9;
constexpr uint16_t kInputStatusPort = 0x3DA;
constexpr uint8_t kStatusBlanked = 0x01;   // horizontal or vertical blanking
constexpr uint8_t kStatusRetrace = 0x08;   // vertical retrace

constexpr int64_t kVgaFramesPerSecond = 70;
constexpr int64_t kVgaLinesPerFrame = 449;
constexpr int64_t kVgaDotsPerLine = 800;
constexpr int64_t kVgaShownDots = 640;
constexpr int64_t kVgaShownLines = 400;
constexpr int64_t kVgaRetraceFirstLine = 412;  // retrace lines 412 and 413
constexpr int64_t kVgaRetraceLines = 2;

// 256 entries of (red, green, blue), 6 bits each.
using DacTable = std::array<uint8_t, 768>;

// Maps the ports and loads the DAC with the mode's default palette.
void VgaInit();
// The default 256-colour palette a mode set loads.
void VgaLoadDefaultPalette();

const DacTable& VgaDac();
// Counts every change of a DAC entry, so a display can tell it changed.
uint64_t VgaDacGeneration();
// Writes seen on 3C8h and 3C9h since VgaInit (for tests and statistics).
uint64_t VgaDacIndexWrites();
uint64_t VgaDacDataWrites();

// The input status register at machine time t, and the first time after t
// at which it reads differently.
uint8_t VgaStatusAt(int64_t t);
// Only the bits `mask` count.
int64_t VgaNextStatusChange(int64_t t, uint8_t mask = 0xFF);
// Machine time of the first vertical retrace start after t.
int64_t VgaNextRetraceStart(int64_t t);

// 6-bit DAC component to 8 bits.
constexpr uint8_t DacTo8(uint8_t v) {
  return uint8_t(((v & 63) << 2) | ((v & 63) >> 4));
}

}  // namespace pc
