/*
 * Helpers for reading files and printing results: the readers return false when a file cannot be
 * read, and Report turns the collected findings into lines of text and an exit code.
 */
#include <fstream>
#include <iterator>

#include "tools/odemo-data/picture_files.h"

namespace datatool {

// Only faults are cut off at limit; warnings are all printed and do not make the file invalid.
// Returns 0 when there are no faults, else 1.
int Report(const std::string& path, const Findings& f, const std::string& summary,
           std::ostream& out, size_t limit) {
  for (size_t i = 0; i < f.faults.size() && i < limit; ++i)
    out << path << ": " << f.faults[i] << "\n";
  if (f.faults.size() > limit)
    out << path << ": ... and " << Grouped(static_cast<long long>(f.faults.size() - limit))
        << " more faults\n";
  for (const auto& w : f.warnings) out << path << ": warning: " << w << "\n";
  if (f.faults.empty()) {
    out << path << ": valid" << (summary.empty() ? "" : ": " + summary) << "\n";
    return 0;
  }
  out << path << ": invalid: " << Grouped(static_cast<long long>(f.faults.size()))
      << (f.faults.size() == 1 ? " fault\n" : " faults\n");
  return 1;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // An empty file counts as read and leaves bytes empty.
  return !in.bad();
}

bool ReadFileOrSay(const std::string& path, std::vector<uint8_t>& bytes, std::ostream& out) {
  if (ReadFileBytes(path, bytes)) return true;
  out << path << ": cannot be read\n";
  return false;
}

std::string Grouped(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 gets one before the 2
    // and one before the 5.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return n < 0 ? "-" + text : text;
}

}  // namespace datatool
