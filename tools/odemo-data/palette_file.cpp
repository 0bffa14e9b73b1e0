// "AMBER.pal": 256 lines of red, green and blue, DAC values 0..63.
#include <cmath>
#include <sstream>

#include "gfx/palette_file.h"
#include "scene/palettes.h"
#include "tools/odemo-data/picture_files.h"

namespace datatool {
namespace {

const char* const kComponent[3] = {"red", "green", "blue"};

std::string Triple(const Rgb& c) {
  std::string s = "(";
  for (size_t i = 0; i < 3; ++i) s += std::to_string(c[i]) + (i < 2 ? "," : ")");
  return s;
}

// Reads the 256 entries as the demo does (gfx/palette_file.h), noting every
// fault. false when the demo would stop.
bool ReadPalette(const std::vector<uint8_t>& bytes, Palette& pal, Findings& f) {
  size_t at = 0;
  // Hands out one byte at a time as 0..255, and -1 for good once the end is reached. The reader is
  // instantiated on a reference to this lambda, so both must live in the same scope.
  auto next = [&bytes, &at]() { return at < bytes.size() ? int(bytes[at++]) : -1; };
  gfx::PaletteTextReader<decltype(next)&> reader(next);
  // Starting from black means that entries not reached, in a short or malformed file, read as 0.
  pal = Palette{};
  for (int i = 0; i < 256; ++i) {
    int firstLine = 0;
    for (int c = 0; c < 3; ++c) {
      int32_t v = 0;
      const bool number = reader.ReadNumber(&v);
      const std::string where = "entry " + std::to_string(i) + " " + kComponent[c];
      // An empty token with a true result marks the end of the file. Returning at once gives one
      // fault, not one for each missing number, and true because the demo carries on with zeros.
      if (number && reader.token().empty()) {
        f.Fault(where + " (line " + std::to_string(reader.line()) + "): the file ends at byte " +
                Grouped(static_cast<long long>(reader.token_offset())) +
                ": expected 256 lines of three numbers (the demo reads the missing ones as 0, black)");
        return true;
      }
      const std::string at_text = " (line " + std::to_string(reader.line()) + ", byte offset " +
                                  Grouped(static_cast<long long>(reader.token_offset())) + ")";
      // This fault is the last one added before the return; LoadPaletteFile relies on that when it
      // takes the last fault as its reason.
      if (!number) {
        f.Fault(where + at_text + ": \"" + reader.token() +
                "\" is not a whole number: expected 0..63 (the demo stops with an invalid "
                "numeric format, exit code 106)");
        return false;
      }
      if (v < 0 || v > 63)
        f.Fault(where + at_text + ": value " + std::to_string(v) +
                ": expected 0..63 (the demo keeps its low 8 bits, " + std::to_string(v & 0xFF) + ")");
      // A value out of range is a fault, yet reading goes on with what the demo would hold: 300
      // becomes 44 and -1 becomes 255.
      pal[i][c] = static_cast<uint8_t>(v & 0xFF);
      // The line of the red value is kept and compared once blue has been read, so a split entry
      // gives one warning, whichever number moved.
      if (c == 0) firstLine = reader.line();
      else if (c == 2 && reader.line() != firstLine)
        f.Warn("entry " + std::to_string(i) + " is spread over lines " + std::to_string(firstLine) +
               " to " + std::to_string(reader.line()));
    }
    reader.SkipLine();
  }
  // Taken before the call below, so the warning names the line where entry 255 left the reader.
  const int line = reader.line();
  if (!reader.OnlyBlanksLeft())
    f.Warn("text from line " + std::to_string(line) + " on is not read (after entry 255)");
  return true;
}

// Runs of entries that blend evenly from the first to the last (within one
// step of the straight line).
std::vector<std::pair<int, int>> Ramps(const Palette& p) {
  // Works greedily from entry 0: each run is stretched as far as it stays even and the next starts
  // right after it, so the runs cover 0..255 without gap or overlap.
  std::vector<std::pair<int, int>> runs;
  int start = 0;
  // Tests just the entries between the ends, so two neighbours are always even. With reds 0, 2, 4,
  // 10 and the rest equal, the run stops at 4: a line from 0 to 10 wants 3.33 at the second entry,
  // which is 1.33 off.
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
  // The table is flat, three values an entry: entry 2 comes from elements 6, 7 and 8.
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
  // Only a malformed number fails here. Values out of range and a short file also leave faults,
  // but the palette is used as the demo would use it, and those faults are dropped.
  if (!ReadPalette(bytes, palette, f)) {
    why = path + ": " + f.faults.back();
    return false;
  }
  return true;
}

int PaletteCheck(const std::string& path, std::ostream& out) {
  std::vector<uint8_t> bytes;
  if (!ReadFileOrSay(path, bytes, out)) return 1;
  Findings f;
  Palette p;
  // The result can be ignored, since a false return always leaves a fault in `f`, and that decides
  // the verdict.
  ReadPalette(bytes, p, f);
  return Report(path, f, "256 palette entries", out);
}

int PaletteInfo(const std::string& path, std::ostream& out) {
  std::vector<uint8_t> bytes;
  if (!ReadFileOrSay(path, bytes, out)) return 1;
  Findings f;
  Palette p;
  const bool readable = ReadPalette(bytes, p, f);
  out << path << ": palette file, " << Grouped(static_cast<long long>(bytes.size())) << " bytes, "
      << (f.faults.empty() ? "256 entries" : Grouped(static_cast<long long>(f.faults.size())) +
                                                 " faults (see check)")
      << "\n";
  // After a malformed number the rest of the palette is unread, so no ramps are shown. With other
  // faults they are, and the result is still 1.
  if (!readable) return 1;
  out << "ramps (entries that blend evenly from the first colour to the last):\n";
  for (auto [s, e] : Ramps(p)) {
    std::ostringstream line;
    line << "  " << s;
    // A run of a single entry has no second colour to show; this can happen only at entry 255.
    if (e > s) line << ".." << e;
    line << ": " << Triple(p[s]);
    if (e > s) line << " -> " << Triple(p[e]);
    out << line.str() << "\n";
  }
  return f.faults.empty() ? 0 : 1;
}

}  // namespace datatool
