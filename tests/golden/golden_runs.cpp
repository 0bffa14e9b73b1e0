// Golden runs: fixed short headless runs of the built odemo, each reduced
// to SHA-256 digests of what it shows, plays and prints.
//
// Each run of runs.txt is started in a fresh folder holding the built data
// files (no AMBER.TAB, so the tables are computed and the cache written) as
//   odemo --headless --time 10:00:00 --record DIR ARGUMENTS...
// The virtual clock and the fixed time of day make it deterministic, and
// nothing in it depends on the folder or the wall clock. Its digest lines:
//   NAME exit CODE -
//   NAME stdout BYTES SHA      what it printed
//   NAME frames COUNT SHA      every recorded frame in frames.txt order, as
//                              width and height (32-bit little-endian) and
//                              the RGB pixels: the decoded picture, so that
//                              another PNG encoder gives the same digest
//   NAME frames.txt BYTES SHA  frame names and machine times
//   NAME sound.wav BYTES SHA   the mixer's output
// heard.wav is left out: it is the host resampler's floating-point output,
// which may differ in its last bit between processors.
//
//   golden-runs [NAME...]        prints the lines of the runs (all by default)
//   golden-runs --check NAME     compares them with digests.txt
// A first option --program PATH runs that program in place of the built
// odemo (another build of it, such as the WebAssembly one for node, or a
// cross-built one through its emulator). Then --heard REFERENCE also runs
// REFERENCE (the same build for this processor) and compares the two
// heard.wav: the same length, every sample within one step of the other.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/png_writer.h"
#include "tests/common/sha256.h"
#define ODEMO_RUNS_WITHOUT_GTEST
#include "tests/program/run_odemo.h"
#include "tests/program/wav_read.h"

namespace {

namespace fs = std::filesystem;

struct Run {
  std::string name;
  std::vector<std::string> args;
};

std::vector<Run> ReadRuns() {
  std::vector<Run> runs;
  std::ifstream in(GOLDEN_DIR "/runs.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    Run run;
    if (!(words >> run.name) || run.name[0] == '#') continue;
    for (std::string w; words >> w;) run.args.push_back(w);
    runs.push_back(run);
  }
  return runs;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Line(const std::string& name, const std::string& part, size_t size,
                 const std::string& bytes_digest) {
  return name + " " + part + " " + std::to_string(size) + " " + bytes_digest + "\n";
}

std::string Digest(const std::string& bytes) {
  return test_support::Sha256Hex(bytes.data(), bytes.size());
}

void PutLe32(test_support::Sha256* s, uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  s->Add(b, 4);
}

// A run still going after this has hung (one takes a second natively, a few
// under an emulator): it is ended, and its exit line says so (142).
constexpr unsigned kLimitS = 300;

std::vector<std::string> RunArgs(const Run& run, const fs::path& rec) {
  std::vector<std::string> args = {"--headless", "--time", "10:00:00", "--record", rec.string()};
  args.insert(args.end(), run.args.begin(), run.args.end());
  return args;
}

// The reference program of --heard, empty without it.
std::string& HeardReference() {
  static std::string program;
  return program;
}

// heard.wav of the run against the reference program's: an empty text when
// they agree, else what differs.
std::string HeardDifference(const Run& run, const fs::path& heard) {
  std::string dir = testing_odemo::MakeRunFolder("golden-reference-" + run.name);
  fs::path rec = fs::path(dir) / "record";
  testing_odemo::RunSetting reference = testing_odemo::TimeLimit(kLimitS);
  reference.binary = HeardReference();
  testing_odemo::RunOdemo(RunArgs(run, rec), dir, "", reference);
  const testing_odemo::Wav a = testing_odemo::ReadWav(heard.string());
  const testing_odemo::Wav b = testing_odemo::ReadWav((rec / "heard.wav").string());
  fs::remove_all(dir);
  if (a.bits != 16 || b.bits != 16 || a.rate != b.rate || a.data.size() != b.data.size())
    return "heard.wav: " + std::to_string(a.data.size()) + " bytes at " + std::to_string(a.rate) +
           " Hz, the reference's " + std::to_string(b.data.size()) + " bytes at " + std::to_string(b.rate) + " Hz";
  int most = 0;
  size_t differ = 0;
  for (size_t i = 0; i + 1 < a.data.size(); i += 2) {
    const int d = std::abs(int16_t(a.data[i] | a.data[i + 1] << 8) - int16_t(b.data[i] | b.data[i + 1] << 8));
    most = std::max(most, d);
    differ += d != 0;
  }
  std::cerr << run.name << " heard.wav: " << differ << " of " << a.data.size() / 2
            << " samples differ from the reference's, by at most " << most << "\n";
  return most > 1 ? "heard.wav: samples differ by up to " + std::to_string(most) : "";
}

// The digest lines of one run, or an empty text when it could not be made.
std::string RunDigests(const Run& run) {
  std::string dir = testing_odemo::MakeRunFolder("golden-" + run.name);
  fs::path rec = fs::path(dir) / "record";
  testing_odemo::RunResult r = testing_odemo::RunOdemo(RunArgs(run, rec), dir, "", testing_odemo::TimeLimit(kLimitS));

  std::string out = run.name + " exit " + std::to_string(r.exit_code) + " -\n";
  out += Line(run.name, "stdout", r.out.size(), Digest(r.out));

  std::string index = ReadFile(rec / "frames.txt");
  std::istringstream frames(index);
  test_support::Sha256 pixels;
  size_t count = 0;
  for (std::string file, ms; frames >> file >> ms; ++count) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    std::string error;
    if (!pc::ReadPng((rec / file).string(), &w, &h, &rgb, &error)) {
      std::cerr << run.name << ": " << error << "\n";
      return "";
    }
    PutLe32(&pixels, uint32_t(w));
    PutLe32(&pixels, uint32_t(h));
    pixels.Add(rgb);
  }
  out += Line(run.name, "frames", count, pixels.Hex());
  out += Line(run.name, "frames.txt", index.size(), Digest(index));
  std::string sound = ReadFile(rec / "sound.wav");
  out += Line(run.name, "sound.wav", sound.size(), Digest(sound));
  if (!HeardReference().empty()) {
    const std::string difference = HeardDifference(run, rec / "heard.wav");
    if (!difference.empty()) out += run.name + " " + difference + "\n";
  }
  fs::remove_all(dir);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> names(argv + 1, argv + argc);
  if (names.size() >= 2 && names[0] == "--program") {
    testing_odemo::OdemoProgram() = names[1];
    names.erase(names.begin(), names.begin() + 2);
    if (names.size() >= 2 && names[0] == "--heard") {
      HeardReference() = names[1];
      names.erase(names.begin(), names.begin() + 2);
    }
  }
  bool check = !names.empty() && names[0] == "--check";
  if (check) names.erase(names.begin());
  std::vector<Run> runs = ReadRuns();
  std::string made;
  for (const Run& run : runs) {
    bool wanted = names.empty();
    for (const std::string& n : names) wanted = wanted || n == run.name;
    if (!wanted) continue;
    std::string lines = RunDigests(run);
    if (lines.empty()) return 2;
    made += lines;
  }
  if (!check) {
    std::cout << made;
    return 0;
  }
  // The pinned lines of the same runs, in the same order.
  std::string pinned;
  std::istringstream all(ReadFile(GOLDEN_DIR "/digests.txt"));
  for (std::string line; std::getline(all, line);)
    for (const std::string& n : names)
      if (line.rfind(n + " ", 0) == 0) pinned += line + "\n";
  if (made == pinned) return 0;
  std::cout << "The headless output differs from tests/golden/digests.txt.\npinned:\n"
            << pinned << "now:\n"
            << made
            << "If the change is deliberate, scripts/update-golden.sh rewrites the digests.\n";
  return 1;
}
