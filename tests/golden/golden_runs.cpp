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
// odemo (another build of it, such as the WebAssembly one for node).
#include <cstdint>
#include <cstdio>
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

// The digest lines of one run, or an empty text when it could not be made.
std::string RunDigests(const Run& run) {
  std::string dir = testing_odemo::MakeRunFolder("golden-" + run.name);
  fs::path rec = fs::path(dir) / "record";
  std::vector<std::string> args = {"--headless", "--time", "10:00:00", "--record", rec.string()};
  args.insert(args.end(), run.args.begin(), run.args.end());
  testing_odemo::RunResult r = testing_odemo::RunOdemo(args, dir);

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
  fs::remove_all(dir);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> names(argv + 1, argv + argc);
  if (names.size() >= 2 && names[0] == "--program") {
    testing_odemo::OdemoProgram() = names[1];
    names.erase(names.begin(), names.begin() + 2);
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
