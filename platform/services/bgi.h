// The graphics library: the 320 x 200 x 256 mode on the emulated VGA, its
// error texts, and text drawn with the program's own 8 x 8 font.
#pragma once
#include <cstdint>
#include <string>

namespace pc {

using DetectRoutine = int16_t (*)();

// Back to a library with no drivers installed or registered (MachineInit).
void BgiInit();

int16_t AddUserDriver(const std::string& name, DetectRoutine detect);
int16_t RegisterDriverImage(const uint8_t* image);
void InitGraph(int16_t& driver, int16_t& mode, const std::string& path);
int16_t LastGraphResult();
std::string GraphErrorText(int16_t code);
void ClearDisplay();
void PutImageCopy(int16_t x, int16_t y, const uint8_t* image);
void SetDrawColour(uint8_t colour);
// Horizontal: left, centred, right; vertical: bottom, centred, top.
enum : uint8_t { kLeftText = 0, kCenterText = 1, kRightText = 2 };
enum : uint8_t { kBottomText = 0, kTopText = 2 };
void SetTextAlign(uint8_t horizontal, uint8_t vertical);
void TextAt(int16_t x, int16_t y, const std::string& text);
void CloseGraphics();

// The linked-in driver image handed to RegisterDriverImage.
extern const uint8_t kSvga256DriverImage[];

}  // namespace pc
