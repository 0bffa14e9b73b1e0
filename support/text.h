// Text routines on Str255 values: every result is cut at 255 characters.
#pragma once
#include <cstdint>
#include <string>

namespace support {

// A text of at most 255 characters (a length byte and the characters on DOS).
using Str255 = std::string;
constexpr size_t kStr255 = 255;

inline Str255 Cut255(std::string s) {
  if (s.size() > kStr255) s.resize(kStr255);
  return s;
}

Str255 IntToText(int32_t n);
// 0 for every malformed text: see the .cpp for the accepted forms.
int32_t TextToInt(const Str255& text);
Str255 UpperText(const Str255& text);
Str255 Spaces(uint8_t n);
Str255 Repeated(char c, uint8_t n);
Str255 TrimLeft(const Str255& text);
Str255 TrimRight(const Str255& text);
Str255 Trim(const Str255& text);
Str255 LeftPart(const Str255& text, int16_t n);
Str255 RightPart(const Str255& text, int16_t n);

}  // namespace support
