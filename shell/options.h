// The program's own switches: /F<n>, /R, /L, /N, /S and the presets /D<c>,
// /M<c>, /P<c>, each also with "-", letters in any case.
#pragma once
#include <cstdint>

namespace demo {

constexpr uint8_t kNoPreset = 255;

// Reads every argument and changes the display settings.
void ParseOptions();
// The preset character for question 1 (device), 2 (rate) or 3 (song).
uint8_t PresetAnswer(int16_t question);

}  // namespace demo
