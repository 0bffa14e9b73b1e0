// Reading instrument definitions and song scores, and compiling a score's
// order list of sections and phrases into the events of its tracks.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sound/song_file.h"
#include "tools/songdata/synth.h"

namespace songdata {

constexpr int kVoices = 4;          // tracks the demo plays
constexpr int kMaxEvents = sound::song_file::kTrackEvents;  // events a track holds
constexpr int kMaxSlots = sound::song_file::kMaxSamples;    // sample slots 1..32

struct Event {
  uint8_t note = 128, instrument = 255, volume = 255;
};

struct SongSlot {
  std::string alias;       // name used in the score
  std::string instrument;  // instrument id in the instruments file
  int volume = 24;         // default volume of its notes
};

struct DrumKey {
  int slot = 0, note = 60, volume = 24;
};

struct Phrase {
  std::string name;
  std::string instrument_alias;  // instrument its notes start with
  int volume = -1;               // -1: each instrument's own
  std::vector<std::string> tokens;
  int line = 0;
};

struct PhraseRef {
  std::string name;  // "~" for a rest
  int transpose = 0;
  int repeat = 1;
  int rest_steps = 0;
};

struct Section {
  std::string name;
  std::map<int, std::vector<PhraseRef>> parts;  // track -> phrases
  int line = 0;
};

struct Score {
  std::string source;  // the score file, for messages
  std::string file_name, title, description;
  int tempo = 2756;
  bool loop = true;
  int bar = 16;
  std::map<std::string, int> track_names;
  std::map<int, SongSlot> slots;           // 1..32
  std::map<std::string, DrumKey> keys;
  std::map<std::string, Phrase> phrases;
  std::map<std::string, Section> sections;
  std::vector<std::string> order;
};

struct CompiledSong {
  std::vector<std::vector<Event>> tracks;   // kVoices tracks of equal length
  std::vector<std::string> warnings;
  std::vector<std::pair<std::string, int>> section_starts;  // name, step
};

// Instrument definitions by id. False with a "file:line: ..." error.
bool ParseInstruments(const std::string& path, const std::string& text,
                      std::map<std::string, Instrument>* out, std::string* error);
bool ParseScore(const std::string& path, const std::string& text, Score* out, std::string* error);
// Note names: C4 = 60, C#4 / Db4 = 61, ... (C-1 = 0). -1 when malformed.
int ParseNote(const std::string& text);
std::string NoteName(int note);
bool CompileScore(const Score& score, const std::map<std::string, Instrument>& instruments,
                  CompiledSong* out, std::string* error);

}  // namespace songdata
