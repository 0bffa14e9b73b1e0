/*
 * Turns a text list of colour stops into a full 256-entry palette, and a palette back into plain
 * text lines. The reader first collects and checks the stops, then fills the entries between each
 * neighbouring pair by integer blending. The palette is written after the whole file has passed,
 * so a failed read leaves it untouched.
 */
#include "tools/imgdata/palette_source.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace imgdata {
namespace {

struct Stop {
  int index;
  int rgb[3];
};

// a + (b - a) * num / den, rounded to nearest with halves away from zero.
int Blend(int a, int b, int num, int den) {
  // From 10 to 13 at 1/2: n is 3, twice is 6 + 2 = 8, and 8 / 4 adds 2, giving 12. Adding `den`
  // with the sign of n makes the truncating division round both ways alike.
  const int n = (b - a) * num;
  const int twice = 2 * n + (n >= 0 ? den : -den);
  return a + twice / (2 * den);
}

}  // namespace

bool ReadPaletteSource(const std::string& path, Palette& palette, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::vector<Stop> stops;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word[0] == '#') continue;
    Stop s{};
    std::string extra;
    // Anything after the four numbers must be a comment.
    if (word != "at" || !(words >> s.index >> s.rgb[0] >> s.rgb[1] >> s.rgb[2]) ||
        (words >> extra && extra[0] != '#')) {
      error = path + ":" + std::to_string(number) + ": expected \"at INDEX RED GREEN BLUE\"";
      return false;
    }
    // Strictly rising indices also keep the divisor in Blend above zero.
    bool ok = s.index >= 0 && s.index <= 255 && (stops.empty() || s.index > stops.back().index);
    for (int c : s.rgb) ok = ok && c >= 0 && c <= 63;
    if (!ok) {
      error = path + ":" + std::to_string(number) +
              ": index must rise within 0..255 and colours lie in 0..63";
      return false;
    }
    stops.push_back(s);
  }
  if (stops.empty() || stops.front().index != 0 || stops.back().index != 255) {
    error = path + ": the stops must begin at 0 and end at 255";
    return false;
  }
  for (size_t k = 0; k + 1 < stops.size(); ++k) {
    const Stop& a = stops[k];
    const Stop& b = stops[k + 1];
    // Both ends are included, so an inner stop is written twice, each time with its exact colour.
    for (int i = a.index; i <= b.index; ++i)
      for (int c = 0; c < 3; ++c)
        palette[i][c] =
            static_cast<uint8_t>(Blend(a.rgb[c], b.rgb[c], i - a.index, b.index - a.index));
  }
  return true;
}

std::string PaletteText(const Palette& palette) {
  std::string text;
  for (const auto& e : palette)
    text += std::to_string(e[0]) + " " + std::to_string(e[1]) + " " + std::to_string(e[2]) + "\n";
  return text;
}

}  // namespace imgdata
