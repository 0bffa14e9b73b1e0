/*
 * Parses pictures drawn as character grids and turns them into palette indices. ReadPictureFile
 * goes through a file line by line, collecting keys and rows, and hands them to Render at each
 * grid's "end". Render looks up every character in the key; for a shaded one it measures runs of
 * the same region in four directions and lets ShadeValue place the pixel between two colours. Keys
 * set outside a picture carry on to later pictures, while keys set inside one end with it.
 */
#include "tools/imgdata/pixel_art.h"

#include <fstream>
#include <sstream>

namespace imgdata {
namespace {

// What one character stands for. `shaded` decides which fields count: `value` for a plain key, or
// `lo`, `hi` and `over` for a shaded one.
struct KeyEntry {
  bool shaded = false;
  int value = 0;  // plain keys
  int lo = 0;     // shaded keys
  int hi = 0;
  std::string over;  // the characters its region takes in besides itself
};

using Key = std::map<char, KeyEntry>;

// Takes bare digits, so signs are refused. The limit of four characters keeps the sum far from
// overflow; "0255" gives 255 and "256" fails.
bool ParseNumber(const std::string& text, int& value) {
  if (text.empty() || text.size() > 4) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

// "key C VALUE" or "key C shade LO HI".
bool ParseKey(std::istringstream& words, Key& key, std::string& why) {
  std::string ch, first;
  if (!(words >> ch >> first) || ch.size() != 1) {
    why = "expected \"key C VALUE\" or \"key C shade LO HI\"";
    return false;
  }
  KeyEntry e;
  if (first == "shade") {
    std::string lo, hi;
    if (!(words >> lo >> hi) || !ParseNumber(lo, e.lo) || !ParseNumber(hi, e.hi)) {
      why = "a shaded key needs two colours 0..255";
      return false;
    }
    e.shaded = true;
    std::string word;
    if (words >> word) {
      if (word == "over" && words >> e.over) {
        // shading runs on through these characters
      } else if (word[0] != '#') {
        why = "expected \"over CHARS\" after a shaded key";
        return false;
      }
    }
  } else if (!ParseNumber(first, e.value)) {
    why = "colour \"" + first + "\" is not a number 0..255";
    return false;
  }
  std::string extra;
  if (words >> extra && extra[0] != '#') {
    why = "unexpected \"" + extra + "\" after the key";
    return false;
  }
  // A later line for the same character replaces the earlier one, which is how a picture overrides
  // a key of the file.
  key[ch[0]] = e;
  return true;
}

// Length of the run of the region's characters from (x, y) stepping (dx,
// dy), the start not counted; a tile wraps round.
int RunLength(const std::vector<std::string>& rows, int x, int y, int dx, int dy, bool wrap,
              const std::string& region) {
  const int h = static_cast<int>(rows.size());
  const int w = static_cast<int>(rows[0].size());
  int n = 0;
  // The limit matters for a wrapping tile: where the region fills a whole row or column, the walk
  // would otherwise go round for ever. It visits each other pixel of that line at most once.
  const int limit = dx != 0 ? w - 1 : h - 1;
  while (n < limit) {
    x += dx;
    y += dy;
    if (wrap) {
      // Adding the size first turns -1 into the last column or row, as % would keep the negative
      // sign.
      x = (x + w) % w;
      y = (y + h) % h;
    } else if (x < 0 || y < 0 || x >= w || y >= h) {
      break;
    }
    if (region.find(rows[y][x]) == std::string::npos) break;
    ++n;
  }
  return n;
}

// Needs at least one row and rows of equal length, which ReadPictureFile checks while it collects
// them.
bool Render(const std::vector<std::string>& rows, const Key& key, bool wrap, Picture& p,
            std::string& why) {
  p.height = static_cast<int>(rows.size());
  p.width = static_cast<int>(rows[0].size());
  p.pixels.assign(static_cast<size_t>(p.width * p.height), 0);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      auto it = key.find(rows[y][x]);
      if (it == key.end()) {
        why = "row " + std::to_string(y) + ": character '" + std::string(1, rows[y][x]) +
              "' has no key";
        return false;
      }
      int v = it->second.value;
      if (it->second.shaded) {
        // The region takes in the `over` characters, so a detail drawn on top of a shaded area
        // does not cut its runs short.
        const std::string region = rows[y][x] + it->second.over;
        const int toLight = RunLength(rows, x, y, 0, -1, wrap, region) +
                            RunLength(rows, x, y, -1, 0, wrap, region);
        const int fromLight = RunLength(rows, x, y, 0, 1, wrap, region) +
                              RunLength(rows, x, y, 1, 0, wrap, region);
        v = ShadeValue(it->second.lo, it->second.hi, toLight, fromLight);
      }
      p.pixels[static_cast<size_t>(y * p.width + x)] = static_cast<uint8_t>(v);
    }
  }
  return true;
}

// Also strips the carriage return, so files with CRLF line ends read the same.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

}  // namespace

// In a solid 3 x 3 region shaded 50 to 63, the top-left pixel has toLight 0 and fromLight 4: 5 *
// 13 / 6 rounds to 11, giving 61. The bottom-right one gets 13 / 6, rounded to 2, giving 52. The +
// 1 and + 2 keep the divisor above zero: a lone pixel lands midway, at 57.
int ShadeValue(int lo, int hi, int toLight, int fromLight) {
  // The share of the region that lies away from the light, rounded.
  const int num = (fromLight + 1) * (hi - lo);
  const int den = toLight + fromLight + 2;
  const int twice = 2 * num + (num >= 0 ? den : -den);
  return lo + twice / (2 * den);
}

Picture Flipped(const Picture& p) {
  Picture f = p;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      f.pixels[static_cast<size_t>(y * p.width + x)] = p.At(p.width - 1 - x, y);
  return f;
}

bool ReadPictureFile(const std::string& path, PictureSet& set, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  // `fileKey` gathers the keys outside pictures; `key` is the working copy for the current
  // picture.
  Key fileKey, key;
  std::string name;
  std::string origin;
  bool wrap = false, inImage = false, inGrid = false;
  std::vector<std::string> rows;
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& why) {
    error = path + ":" + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (inGrid) {
      // Inside a grid '#' is an ordinary character and not a comment. Spaces and tabs at the ends
      // of a row are dropped, so they cannot serve as edge pixels.
      std::string row = Trimmed(line);
      if (row != "end") {
        if (row.empty()) return fail("empty grid row (end the grid with \"end\")");
        if (!rows.empty() && row.size() != rows[0].size())
          return fail("row of " + std::to_string(row.size()) + " characters, expected " +
                      std::to_string(rows[0].size()));
        rows.push_back(row);
        continue;
      }
      if (rows.empty()) return fail("picture " + name + " has no rows");
      Picture p;
      std::string why;
      if (!Render(rows, key, wrap, p, why)) return fail(name + ": " + why);
      p.origin = origin;
      // emplace keeps the picture already in the set and reports the clash, whichever file that
      // one came from.
      if (!set.emplace(name, p).second) return fail("a second picture named " + name);
      inGrid = inImage = false;
      continue;
    }
    std::string text = Trimmed(line);
    if (text.empty() || text[0] == '#') continue;
    std::istringstream words(text);
    std::string word;
    words >> word;
    std::string why;
    if (word == "key") {
      if (!ParseKey(words, inImage ? key : fileKey, why)) return fail(why);
    } else if (word == "image") {
      if (inImage) return fail("picture " + name + " has no grid");
      if (!(words >> name)) return fail("expected \"image NAME\"");
      std::string option;
      wrap = false;
      while (words >> option) {
        if (option == "wrap") wrap = true;
        else if (option[0] == '#') break;
        else return fail("unknown option \"" + option + "\"");
      }
      // A fresh copy for each picture, so its own keys do not leak into the next one, and file
      // keys added later do not reach back.
      key = fileKey;
      inImage = true;
      origin = path + ":" + std::to_string(number);
    } else if (word == "grid") {
      if (!inImage) return fail("\"grid\" outside a picture");
      rows.clear();
      inGrid = true;
    } else {
      return fail("unknown line \"" + word + "\"");
    }
  }
  // Catches a file that stops after "image" or within a grid.
  if (inGrid || inImage) return fail("picture " + name + " is not finished");
  return true;
}

}  // namespace imgdata
