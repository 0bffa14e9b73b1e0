// The picture files of odemo-data: the title palette "AMBER.pal", the image
// sheet "AMBER.IMG" and the frame table cache "AMBER.TAB".
#pragma once
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace datatool {

// What a check found. Faults make a file invalid; warnings do not.
struct Findings {
  std::vector<std::string> faults;
  std::vector<std::string> warnings;
  void Fault(const std::string& what) { faults.push_back(what); }
  void Warn(const std::string& what) { warnings.push_back(what); }
};

// Prints the findings as "FILE: ..." lines (at most `limit` faults, then a
// count of the rest) and a closing verdict. 0 when there is no fault.
int Report(const std::string& path, const Findings& f, const std::string& summary,
           std::ostream& out, size_t limit = 20);

// Reads a whole file; false when it cannot be read.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes);
// The same, saying "FILE: cannot be read" on `out` when it cannot.
bool ReadFileOrSay(const std::string& path, std::vector<uint8_t>& bytes, std::ostream& out);

// "1,234": thousands grouped, as the messages show sizes.
std::string Grouped(long long n);

using Rgb = std::array<uint8_t, 3>;
using Palette = std::array<Rgb, 256>;  // DAC values 0..63

// The palette the show starts with: eight ramps of 16 from black to blue,
// green, cyan, red, magenta, yellow, white, white, and their reflections.
Palette ShowPalette();
// Reads a palette file the way the demo does; false with `why` when it is
// missing or a number in it is malformed.
bool LoadPaletteFile(const std::string& path, Palette& palette, std::string& why);

int PaletteCheck(const std::string& path, std::ostream& out);
int PaletteInfo(const std::string& path, std::ostream& out);
int ImageSheetCheck(const std::string& path, std::ostream& out);
int ImageSheetInfo(const std::string& path, std::ostream& out);
int FrameTableCheck(const std::string& path, std::ostream& out);
int FrameTableInfo(const std::string& path, std::ostream& out);
// sheet AMBER.IMG OUT.png, through the show's palette or `palettePath`; the
// title logo through `palettePath` or the AMBER.pal beside the sheet.
int DrawContactSheet(const std::string& sheetPath, const std::string& pngPath,
                     const std::string& palettePath, std::ostream& out, std::ostream& err);
// icon AMBER.IMG OUT.png: the title logo through the title palette as above,
// in whole-pixel squares, centred on a transparent square of `size`.
int DrawIcon(const std::string& sheetPath, const std::string& pngPath, const std::string& palettePath,
             int size, std::ostream& out, std::ostream& err);

}  // namespace datatool
