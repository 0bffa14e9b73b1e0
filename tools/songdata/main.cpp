// songdata: builds the demo's song files from the scores and instrument
// definitions in data/songs/.
//
//   songdata --instruments FILE --out DIR [--report] SCORE...
//
// Each score names its output file; the result depends on nothing but the
// text of the inputs.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "support/real6.h"
#include "tools/songdata/score.h"
#include "tools/songdata/synth.h"

namespace {

using namespace songdata;

// Binary mode keeps carriage returns in the text; the score parser trims them from its lines. On
// failure *text is left as it was.
bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// Low byte first: 0x1234 is stored as 34 12. Bits above the sixteenth are dropped.
void Put16(std::vector<uint8_t>& b, unsigned v) {
  b.push_back(uint8_t(v & 0xFF));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// A text of capacity `cap`: length byte, characters, zeros.
void PutText(std::vector<uint8_t>& b, const std::string& s, size_t cap) {
  // A longer text is cut to cap, so the field takes cap + 1 bytes whatever the text. The fields
  // after it depend on that fixed width.
  size_t n = std::min(s.size(), cap);
  b.push_back(uint8_t(n));
  for (size_t i = 0; i < cap; ++i) b.push_back(i < n ? uint8_t(s[i]) : 0);
}

namespace format = sound::song_file;

// Compiles the score, then appends header, samples and tracks to *file in the order they are
// stored. On failure *error says why and *file may hold an unfinished song, so the caller must not
// write it.
bool BuildSong(const Score& score, const std::map<std::string, Instrument>& instruments,
               bool report, std::vector<uint8_t>* file, std::string* error) {
  CompiledSong song;
  if (!CompileScore(score, instruments, &song, error)) return false;
  for (const auto& w : song.warnings) std::cerr << "warning: " << w << "\n";
  // The map is sorted by slot, so its last key is the highest slot. Slots 1, 2 and 4 give count 4
  // but size 3 and are refused, since samples are written one after another without their slot
  // numbers.
  int count = score.slots.empty() ? 0 : score.slots.rbegin()->first;
  if (int(score.slots.size()) != count) {
    *error = score.source + ": sample slots must be 1.." + std::to_string(count) + " without gaps";
    return false;
  }
  std::vector<uint8_t>& b = *file;
  b.clear();
  Put32(b, 0);
  PutText(b, score.title, format::kTitleCapacity);
  Put16(b, unsigned(score.tempo));
  b.push_back(score.loop ? 1 : 0);
  b.push_back(uint8_t(count));
  b.push_back(uint8_t(kVoices - 1));
  PutText(b, score.description, format::kDescriptionCapacity);
  b.push_back(4);  // Aux1, Aux2 as a new song has them
  b.push_back(4);
  // Fills the rest of the fixed-size header with zeros, so that the first sample starts at
  // kHeaderBytes.
  b.resize(format::kHeaderBytes, 0);

  size_t sample_bytes = 0;
  for (const auto& [slot, s] : score.slots) {
    // at() finds the instrument because CompileScore has already refused slots that name an
    // unknown one.
    const Instrument& ins = instruments.at(s.instrument);
    SynthResult r;
    if (!Synthesize(ins, &r, error)) {
      *error = "instrument " + ins.id + ": " + *error;
      return false;
    }
    Put32(b, uint32_t(r.data.size() + format::kSampleExtraBytes));
    auto t = support::Real6(support::Ext80::FromDouble(r.tuning)).bytes();
    b.insert(b.end(), t.begin(), t.end());
    Put16(b, unsigned(r.data.size()));
    Put16(b, r.loop_length);
    PutText(b, ins.sample_name, format::kSampleNameCapacity);
    PutText(b, "SMP", format::kSampleExtensionCapacity);
    b.resize(b.size() + 22, 0);
    b.insert(b.end(), r.data.begin(), r.data.end());
    // These three bytes follow the sample's data but are not part of the length written above or
    // of sample_bytes.
    b.insert(b.end(), 3, 128);
    sample_bytes += r.data.size();
    if (report)
      std::printf("  %2d %-10s %-8s %5zu bytes, loop %5u, tuning %.6f, made at %s (%.2f Hz)\n", slot,
                  s.alias.c_str(), ins.sample_name.c_str(), r.data.size(), unsigned(r.loop_length),
                  double(r.tuning), NoteName(ins.centre).c_str(), r.pitch_hz);
  }
  for (const auto& tr : song.tracks) {
    Put32(b, format::kTrackBytes);
    Put16(b, 0);  // Position
    Put16(b, unsigned(tr.size()));
    b.push_back(0);   // LoopTrack: the song's loop flag covers it
    b.push_back(1);   // Instrument and Volume as a new track has them
    b.push_back(24);
    b.resize(b.size() + 25, 0);
    // Each track is written with kMaxEvents events, the unused ones as default events.
    // CompileScore refuses a song with more steps, so none is cut off here.
    for (int e = 0; e < kMaxEvents; ++e) {
      Event ev = size_t(e) < tr.size() ? tr[size_t(e)] : Event{};
      b.push_back(ev.note);
      b.push_back(ev.instrument);
      b.push_back(ev.volume);
    }
  }
  // CompileScore leaves all tracks equally long, so the first one gives the length of the song.
  size_t steps = song.tracks[0].size();
  // The tempo is the length of a step in 1/11025 s: 50 steps at tempo 2205 last 10 seconds.
  double seconds = double(steps) * score.tempo / 11025;
  std::printf("songdata: %s \"%s\": %zu steps, %.1f s, %d samples (%zu bytes), %zu bytes\n",
              score.file_name.c_str(), score.title.c_str(), steps, seconds, count, sample_bytes,
              b.size());
  if (report)
    for (const auto& [name, step] : song.section_starts)
      std::printf("  %6.1f s  step %4d  %s\n", step * score.tempo / 11025.0, step, name.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string instruments_path, out_dir;
  std::vector<std::string> scores;
  bool report = false;
  // An option that lacks its value because it comes last falls through to the test for '-' and is
  // reported as unknown. Wrong arguments return 2, failures with files or their contents return 1.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--instruments" && i + 1 < argc) instruments_path = argv[++i];
    else if (a == "--out" && i + 1 < argc) out_dir = argv[++i];
    else if (a == "--report") report = true;
    else if (!a.empty() && a[0] == '-') {
      std::cerr << "songdata: unknown option " << a << "\n";
      return 2;
    } else scores.push_back(a);
  }
  if (instruments_path.empty() || out_dir.empty() || scores.empty()) {
    std::cerr << "usage: songdata --instruments FILE --out DIR [--report] SCORE...\n";
    return 2;
  }
  std::string text, error;
  std::map<std::string, Instrument> instruments;
  if (!ReadText(instruments_path, &text)) {
    std::cerr << "songdata: cannot read " << instruments_path << "\n";
    return 1;
  }
  if (!ParseInstruments(instruments_path, text, &instruments, &error)) {
    std::cerr << "songdata: " << error << "\n";
    return 1;
  }
  // Score and byte buffer are new for each path, so nothing carries over between songs. The first
  // failure ends the run; songs finished before it stay written.
  for (const std::string& path : scores) {
    Score score;
    std::vector<uint8_t> file;
    if (!ReadText(path, &text)) {
      std::cerr << "songdata: cannot read " << path << "\n";
      return 1;
    }
    if (!ParseScore(path, text, &score, &error) ||
        !BuildSong(score, instruments, report, &file, &error)) {
      std::cerr << "songdata: " << error << "\n";
      return 1;
    }
    std::filesystem::path out = std::filesystem::path(out_dir) / score.file_name;
    // The song goes to a temporary name beside its target, so a write that reports failure returns
    // before the rename and leaves an earlier song file in place.
    std::filesystem::path tmp = out;
    tmp += ".tmp";
    {
      std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
      o.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
      if (!o) {
        std::cerr << "songdata: cannot write " << tmp << "\n";
        return 1;
      }
    }
    // The stream's block has ended by now, which closes the file before it is renamed.
    std::filesystem::rename(tmp, out);
  }
  return 0;
}
