#include "support/text.h"

namespace support {
namespace {
bool IsTrimmed(char c) { return c == ' ' || c == '\b'; }
}

Str255 IntToText(int32_t n) { return std::to_string(n); }

// Leading spaces, an optional sign, then decimal digits or "$" and hex
// digits, and nothing else (not even trailing spaces).
int32_t TextToInt(const Str255& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size()) return 0;
  uint64_t value = 0;
  if (text[i] == '$') {
    if (++i >= text.size()) return 0;
    for (; i < text.size(); ++i) {
      char c = text[i];
      int d = (c >= '0' && c <= '9') ? c - '0'
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
      if (d < 0) return 0;
      value = value * 16 + uint64_t(d);
      if (value > 0xFFFFFFFFull) return 0;
    }
    int32_t pattern = int32_t(uint32_t(value));
    return negative ? int32_t(0u - uint32_t(pattern)) : pattern;
  }
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return 0;
    value = value * 10 + uint64_t(c - '0');
    if (value > 2147483647ull) return 0;
  }
  return negative ? -int32_t(value) : int32_t(value);
}

Str255 UpperText(const Str255& text) {
  Str255 s = Cut255(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

Str255 Spaces(uint8_t n) { return Str255(n, ' '); }
Str255 Repeated(char c, uint8_t n) { return Str255(n, c); }

Str255 TrimLeft(const Str255& text) {
  size_t i = 0;
  while (i < text.size() && IsTrimmed(text[i])) ++i;
  return Cut255(text.substr(i));
}

Str255 TrimRight(const Str255& text) {
  size_t n = text.size();
  while (n > 0 && IsTrimmed(text[n - 1])) --n;
  return Cut255(text.substr(0, n));
}

Str255 Trim(const Str255& text) { return TrimLeft(TrimRight(text)); }

Str255 LeftPart(const Str255& text, int16_t n) {
  if (n <= 0) return {};
  return Cut255(text.substr(0, size_t(n)));
}

Str255 RightPart(const Str255& text, int16_t n) {
  if (n <= 0) return {};
  if (size_t(n) >= text.size()) return Cut255(text);
  return Cut255(text.substr(text.size() - size_t(n)));
}

}  // namespace support
