// The palette text file "AMBER.pal": 256 lines, one for each palette entry
// in index order, each with the entry's red, green and blue (DAC values
// 0..63) as decimal numbers; anything after the third number of a line is
// ignored. The demo, its data checker and the picture builder read and write
// it by this.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace gfx {

inline constexpr const char* kPaletteFileName = "AMBER.pal";
constexpr int kPaletteEntries = 256;

// Reads the numbers of a palette text as a stream, byte by byte from
// `next()` (the next byte, or -1 at the end), so that only what the format
// holds is ever read. A byte 1Ah ends the text as the end of the file does.
template <typename Source>
class PaletteTextReader {
 public:
  explicit PaletteTextReader(Source next) : next_(next) {}

  // The next number: characters up to code 32 (blanks, tabs, line ends) are
  // passed over, then the run of characters above 32 is read as a decimal
  // number with an optional sign, in 32 bits. At the end of the text it is
  // 0. False when the run is no such number; token() then holds it (its
  // first 40 characters).
  bool ReadNumber(int32_t* value) {
    *value = 0;
    token_.clear();
    while (!AtEnd() && Peek() <= 32) Take();
    token_offset_ = taken_;
    if (AtEnd()) return true;
    bool negative = false, digits = false, ok = true;
    int64_t v = 0;
    for (bool first = true; !AtEnd() && Peek() > 32; first = false) {
      const int c = Peek();
      if (token_.size() < 40) token_ += char(c);
      Take();
      if (first && (c == '+' || c == '-')) {
        negative = c == '-';
      } else if (c >= '0' && c <= '9' && ok) {
        digits = true;
        v = v * 10 + (c - '0');
        if (v > 2147483648) ok = false;
      } else {
        ok = false;
      }
    }
    if (!ok || !digits || (!negative && v > 2147483647)) return false;
    *value = int32_t(negative ? -v : v);
    return true;
  }

  // Passes over the rest of the line and its end (CR, LF or CR LF).
  void SkipLine() {
    while (!AtEnd() && Peek() != '\r' && Peek() != '\n') Take();
    if (!AtEnd() && Peek() == '\r') Take();
    if (!AtEnd() && Peek() == '\n') Take();
  }

  // Whether only blanks are left before the end of the text.
  bool OnlyBlanksLeft() {
    while (!AtEnd() && Peek() <= 32) Take();
    return AtEnd();
  }

  // The last number's characters (empty: the text had ended).
  const std::string& token() const { return token_; }
  // Where the last number began: its byte offset, and the line, counted from
  // 1, it is on.
  size_t token_offset() const { return token_offset_; }
  int line() const { return line_; }

 private:
  int Peek() {
    if (!have_) {
      ahead_ = next_();
      have_ = true;
    }
    return ahead_;
  }
  void Take() {
    if (Peek() == '\n') ++line_;
    have_ = false;
    ++taken_;
  }
  bool AtEnd() { return Peek() < 0 || Peek() == 0x1A; }

  Source next_;
  int ahead_ = -1;
  bool have_ = false;
  int line_ = 1;
  size_t taken_ = 0, token_offset_ = 0;
  std::string token_;
};

}  // namespace gfx
