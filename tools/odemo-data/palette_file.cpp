// "AMBER.pal": 256 lines of red, green and blue, DAC values 0..63.
#include <cmath>
#include <sstream>

#include "scene/palettes.h"
#include "tools/odemo-data/picture_files.h"

namespace datatool {
namespace {

const char* const kComponent[3] = {"red", "green", "blue"};

// One number as the demo reads it: blanks and line ends (codes up to 32)
// skipped, then the run of characters above 32.
struct Token {
  bool atEnd = false;
  size_t offset = 0;
  int line = 0;
  std::string text;
};

class PaletteReader {
 public:
  explicit PaletteReader(const std::vector<uint8_t>& b) : bytes_(b) {}

  Token Next() {
    Token t;
    while (at_ < bytes_.size() && bytes_[at_] <= 32) Step();
    t.offset = at_;
    t.line = line_;
    if (at_ == bytes_.size()) {
      t.atEnd = true;
      return t;
    }
    while (at_ < bytes_.size() && bytes_[at_] > 32) t.text += static_cast<char>(bytes_[at_++]);
    return t;
  }
  // What follows the third number of a line is not read.
  void SkipLine() {
    while (at_ < bytes_.size() && bytes_[at_] != '\n') ++at_;
    if (at_ < bytes_.size()) Step();
  }
  bool OnlyBlanksLeft() const {
    for (size_t i = at_; i < bytes_.size(); ++i)
      if (bytes_[i] > 32) return false;
    return true;
  }
  int Line() const { return line_; }

 private:
  void Step() {
    if (bytes_[at_] == '\n') ++line_;
    ++at_;
  }
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
  int line_ = 1;
};

// A whole number in the forms the runtime's reader accepts: an optional
// sign, then decimal digits or "$" and hexadecimal digits.
bool ParseWhole(const std::string& text, long& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return false;
  value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    value = value * base + d;
    if (value > 32768) return false;  // beyond a 16-bit integer
  }
  if (negative) value = -value;
  return value >= -32768 && value <= 32767;
}

std::string Triple(const Rgb& c) {
  std::string s = "(";
  for (size_t i = 0; i < 3; ++i) s += std::to_string(c[i]) + (i < 2 ? "," : ")");
  return s;
}

// Reads the 256 entries, noting every fault. false when the demo would stop.
bool ReadPalette(const std::vector<uint8_t>& bytes, Palette& pal, Findings& f) {
  PaletteReader reader(bytes);
  pal = Palette{};
  for (int i = 0; i < 256; ++i) {
    int firstLine = 0;
    for (int c = 0; c < 3; ++c) {
      Token t = reader.Next();
      const std::string where = "entry " + std::to_string(i) + " " + kComponent[c];
      if (t.atEnd) {
        f.Fault(where + " (line " + std::to_string(t.line) + "): the file ends at byte " +
                Grouped(static_cast<long long>(t.offset)) +
                ": expected 256 lines of three numbers (the demo reads the missing ones as 0, black)");
        return true;
      }
      const std::string at = " (line " + std::to_string(t.line) + ", byte offset " +
                             Grouped(static_cast<long long>(t.offset)) + ")";
      long v = 0;
      if (!ParseWhole(t.text, v)) {
        f.Fault(where + at + ": \"" + t.text +
                "\" is not a whole number: expected 0..63 (the demo stops with an invalid "
                "numeric format, exit code 106)");
        return false;
      }
      if (v < 0 || v > 63)
        f.Fault(where + at + ": value " + std::to_string(v) + ": expected 0..63");
      pal[i][c] = static_cast<uint8_t>(v & 0xFF);
      if (c == 0) firstLine = t.line;
      else if (c == 2 && t.line != firstLine)
        f.Warn("entry " + std::to_string(i) + " is spread over lines " + std::to_string(firstLine) +
               " to " + std::to_string(t.line));
    }
    reader.SkipLine();
  }
  if (!reader.OnlyBlanksLeft())
    f.Warn("text from line " + std::to_string(reader.Line()) + " on is not read (after entry 255)");
  return true;
}

// Runs of entries that blend evenly from the first to the last (within one
// step of the straight line).
std::vector<std::pair<int, int>> Ramps(const Palette& p) {
  std::vector<std::pair<int, int>> runs;
  int start = 0;
  auto even = [&](int s, int e) {
    for (int i = s + 1; i < e; ++i)
      for (int c = 0; c < 3; ++c) {
        const double want = p[s][c] + (p[e][c] - p[s][c]) * double(i - s) / (e - s);
        if (std::fabs(p[i][c] - want) > 1.0) return false;
      }
    return true;
  };
  while (start < 256) {
    int end = start;
    while (end + 1 < 256 && even(start, end + 1)) ++end;
    runs.emplace_back(start, end);
    start = end + 1;
  }
  return runs;
}

}  // namespace

Palette ShowPalette() {
  const gfx::PaletteTable start = demo::StartPalette();
  Palette p{};
  for (size_t i = 0; i < p.size(); ++i) p[i] = {start[3 * i], start[3 * i + 1], start[3 * i + 2]};
  return p;
}

bool LoadPaletteFile(const std::string& path, Palette& palette, std::string& why) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, bytes)) {
    why = path + ": cannot be read";
    return false;
  }
  Findings f;
  if (!ReadPalette(bytes, palette, f)) {
    why = path + ": " + f.faults.back();
    return false;
  }
  return true;
}

int PaletteCheck(const std::string& path, std::ostream& out) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, bytes)) {
    out << path << ": cannot be read\n";
    return 1;
  }
  Findings f;
  Palette p;
  ReadPalette(bytes, p, f);
  return Report(path, f, "256 palette entries", out);
}

int PaletteInfo(const std::string& path, std::ostream& out) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, bytes)) {
    out << path << ": cannot be read\n";
    return 1;
  }
  Findings f;
  Palette p;
  const bool readable = ReadPalette(bytes, p, f);
  out << path << ": palette file, " << Grouped(static_cast<long long>(bytes.size())) << " bytes, "
      << (f.faults.empty() ? "256 entries" : Grouped(static_cast<long long>(f.faults.size())) +
                                                 " faults (see check)")
      << "\n";
  if (!readable) return 1;
  out << "ramps (entries that blend evenly from the first colour to the last):\n";
  for (auto [s, e] : Ramps(p)) {
    std::ostringstream line;
    line << "  " << s;
    if (e > s) line << ".." << e;
    line << ": " << Triple(p[s]);
    if (e > s) line << " -> " << Triple(p[e]);
    out << line.str() << "\n";
  }
  return f.faults.empty() ? 0 : 1;
}

}  // namespace datatool
