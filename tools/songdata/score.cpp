/*
 * Turns two kinds of text, instrument definitions and a score, into a song of event tracks.
 * SplitLines cuts a text into lines free of comments, and ParseInstruments and ParseScore read
 * those, using indentation to tell the content of a block from its head. CompileScore then gives
 * both results to a Compiler: Run walks the order list section by section, and Expand turns the
 * tokens of each phrase into one event per step. Phrase and section names are looked up only at
 * that last stage, so they may be defined in any order. Each stage stops at its first error,
 * returning false with one message that names the source path.
 */
#include "tools/songdata/score.h"

#include <cstdlib>
#include <set>
#include <sstream>

namespace songdata {
namespace {

// One line that has content. SplitLines drops blank lines, so words holds at least one entry and
// the parsers read words[0] without a test.
struct Line {
  int number;
  bool indented;
  std::vector<std::string> words;
  std::string rest;  // the text after the first word, trimmed
};

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  // With nothing but blanks there is no first character to start from, and substr would throw on
  // npos.
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Splits a text into lines without comments or blank lines.
std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    // Counted before blank lines are skipped, so that error messages give the line's place in the
    // source text.
    ++number;
    // A comment starts with '#' at the start of a word (C#4 is a note).
    for (size_t i = 0; i < raw.size(); ++i)
      if (raw[i] == '#' && (i == 0 || raw[i - 1] == ' ' || raw[i - 1] == '\t')) {
        raw.resize(i);
        break;
      }
    std::string t = Trim(raw);
    if (t.empty()) continue;
    Line l;
    l.number = number;
    // Taken from the raw line, because trimming has already removed the indentation from t. Any
    // leading space or tab counts, whatever the depth.
    l.indented = raw[0] == ' ' || raw[0] == '\t';
    std::istringstream words(t);
    std::string w;
    while (words >> w) l.words.push_back(w);
    // Keeps the spacing between later words, which joining the words again would lose; titles and
    // descriptions need it.
    l.rest = Trim(t.substr(l.words[0].size()));
    lines.push_back(l);
  }
  return lines;
}

// The whole string must be a number: "12" passes, while "12x" leaves the end pointer on the x and
// fails. The target may be overwritten even on failure.
bool ToNumber(const std::string& s, double* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = std::strtod(s.c_str(), &end);
  return end && *end == 0;
}

// Accepts a leading sign, which ParseRef relies on for transpositions such as "+5". The limits are
// tested while the value is still a long, so the narrowing to int loses nothing, and a failure
// leaves the target as it was.
bool ToInt(const std::string& s, int* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  long n = std::strtol(s.c_str(), &end, 10);
  if (!end || *end != 0 || n < -100000 || n > 100000) return false;
  *v = int(n);
  return true;
}

class Errors {
 public:
  explicit Errors(const std::string& path, std::string* out) : path_(path), out_(out) {}
  // Returns false in every case, so a parser can report a fault and leave with a single return
  // statement.
  bool At(const Line& l, const std::string& msg) {
    *out_ = path_ + ":" + std::to_string(l.number) + ": " + msg;
    return false;
  }

 private:
  std::string path_;
  std::string* out_;
};

// Reads `count` numbers from words[first..].
bool Numbers(const Line& l, size_t first, size_t count, double* v) {
  if (l.words.size() < first + count) return false;
  // Values are stored as they are read, so a failure part of the way through leaves the earlier
  // ones in v.
  for (size_t i = 0; i < count; ++i)
    if (!ToNumber(l.words[first + i], &v[i])) return false;
  return true;
}

bool ParseWave(const std::string& s, Wave* w) {
  if (s == "sine") *w = Wave::Sine;
  else if (s == "saw") *w = Wave::Saw;
  else if (s == "square") *w = Wave::Square;
  else if (s == "triangle") *w = Wave::Triangle;
  else if (s == "pulse") *w = Wave::Pulse;
  else return false;
  return true;
}

// The settings that are numbers: each its fields in order, and what its
// values must hold (the message when they do not, else nullptr).
struct NumberSetting {
  // A setting is one row: the word that names it, then the members its numbers go to, in the order
  // they are written. "decay 200 0.5" sets decay_ms to 200 and sustain to 0.5.
  const char* key;
  std::vector<double Instrument::*> fields;
  const char* (*fault)(const double* v) = nullptr;
};
const NumberSetting kNumberSettings[] = {
    {"length", {&Instrument::length_ms}},
    {"loop", {&Instrument::loop_ms}},
    {"gain", {&Instrument::gain}},
    {"attack", {&Instrument::attack_ms}},
    {"decay", {&Instrument::decay_ms, &Instrument::sustain}},
    {"fade", {&Instrument::fade_ms}},
    {"cutoff", {&Instrument::cutoff_start, &Instrument::cutoff_end, &Instrument::cutoff_ms},
     [](const double* v) { return v[0] <= 0 || v[1] <= 0 ? "cutoffs must be above 0 Hz" : nullptr; }},
    {"vibrato", {&Instrument::vibrato_hz, &Instrument::vibrato_cents, &Instrument::vibrato_delay_ms}},
    {"body", {&Instrument::body_start_hz, &Instrument::body_end_hz, &Instrument::body_sweep_ms,
              &Instrument::body_decay_ms, &Instrument::body_level},
     [](const double* v) { return v[2] <= 0 || v[3] <= 0 ? "body times must be above 0" : nullptr; }},
    {"noise", {&Instrument::noise_level, &Instrument::noise_decay_ms, &Instrument::noise_highpass,
               &Instrument::noise_lowpass},
     [](const double* v) { return v[1] <= 0 ? "noise decay must be above 0" : nullptr; }},
    {"drive", {&Instrument::drive}},
};

bool InstrumentLine(const Line& l, Instrument* ins, Errors& err) {
  const std::string& k = l.words[0];
  // Must hold the longest field list in kNumberSettings, the five of "body"; a row with more
  // fields needs a larger array.
  double v[5];
  auto need = [&](size_t n) { return Numbers(l, 1, n, v); };
  auto bad = [&]() { return err.At(l, "malformed \"" + k + "\" line"); };
  for (const NumberSetting& setting : kNumberSettings) {
    if (k != setting.key) continue;
    if (!need(setting.fields.size())) return bad();
    // The fields are set before the values are judged. A fault still makes the whole parse fail,
    // so the caller must not use the instruments after a false result.
    for (size_t i = 0; i < setting.fields.size(); ++i) ins->*setting.fields[i] = v[i];
    const char* fault = setting.fault ? setting.fault(v) : nullptr;
    return fault ? err.At(l, fault) : true;
  }
  if (k == "sample") {
    if (l.words.size() != 2 || l.words[1].size() > 8)
      return err.At(l, "sample name: one word of at most 8 characters");
    ins->sample_name = l.words[1];
  } else if (k == "kind") {
    if (l.words.size() != 2 || (l.words[1] != "tone" && l.words[1] != "drum"))
      return err.At(l, "kind is tone or drum");
    ins->drum = l.words[1] == "drum";
  } else if (k == "centre") {
    // ParseNote gives -1 for text that is no note, so the assignment inside the test both stores
    // the note and detects the failure.
    if (l.words.size() != 2 || (ins->centre = ParseNote(l.words[1])) < 0)
      return err.At(l, "centre takes a note name such as C4");
  } else if (k == "osc") {
    Oscillator o;
    if (l.words.size() < 4 || !ParseWave(l.words[1], &o.wave) ||
        !ToNumber(l.words[2], &o.semitones) || !ToNumber(l.words[3], &o.level))
      return err.At(l, "osc WAVE SEMITONES LEVEL [cents C] [decay MS] [width W]");
    // Optional settings come as a word and its number, hence the step of two. A word without a
    // number after it makes the line malformed.
    for (size_t i = 4; i < l.words.size(); i += 2) {
      double x;
      if (i + 1 >= l.words.size() || !ToNumber(l.words[i + 1], &x)) return bad();
      if (l.words[i] == "cents") o.cents = x;
      else if (l.words[i] == "decay") o.decay_ms = x;
      else if (l.words[i] == "width") o.pulse_width = x;
      else return bad();
    }
    ins->oscillators.push_back(o);
  } else if (k == "seed") {
    if (!need(1)) return bad();
    ins->seed = uint32_t(v[0]);
  } else {
    return err.At(l, "unknown instrument setting \"" + k + "\"");
  }
  return true;
}

// "name", "name+5", "name-2*3", "~16" (16 empty steps).
bool ParseRef(const std::string& w, PhraseRef* r) {
  // The repeat is cut off first, then the transposition. "riff-2*3" gives the base "riff-2" with
  // repeat 3, then the name "riff" with transpose -2. "~16*2" is 16 empty steps, twice.
  size_t star = w.find('*');
  std::string base = w.substr(0, star);
  if (star != std::string::npos && (!ToInt(w.substr(star + 1), &r->repeat) || r->repeat < 1))
    return false;
  if (!base.empty() && base[0] == '~') {
    r->name = "~";
    return ToInt(base.substr(1), &r->rest_steps) && r->rest_steps > 0;
  }
  // The first sign ends the name, so a phrase whose name contains + or - cannot be referred to:
  // the text from the sign on must be a whole number.
  size_t sign = base.find_first_of("+-");
  r->name = base.substr(0, sign);
  if (sign != std::string::npos && !ToInt(base.substr(sign), &r->transpose)) return false;
  return !r->name.empty();
}

}  // namespace

// Returns 0..127, or -1 for text that is no note. C4 is (4 + 1) * 12 + 0 = 60, and Bb3 is 4 * 12 +
// 10 = 58. G9 is 127, the highest; G#9 comes to 128 and is refused.
int ParseNote(const std::string& text) {
  static const int kSteps[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  if (text.size() < 2) return -1;
  char c = text[0];
  if (c < 'A' || c > 'G') return -1;
  int n = kSteps[c - 'A'];
  size_t i = 1;
  if (text[i] == '#') ++n, ++i;
  else if (text[i] == 'b') --n, ++i;
  int octave;
  // For a text such as "C#" the rest is empty, which ToInt refuses, so an octave is required.
  if (!ToInt(text.substr(i), &octave) || octave < -1 || octave > 9) return -1;
  int note = (octave + 1) * 12 + n;
  return note >= 0 && note <= 127 ? note : -1;
}

// Reverses ParseNote, spelling black keys as sharps: 58 gives A#3. The note must not be negative,
// or the remainder would index before the table.
std::string NoteName(int note) {
  static const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  return std::string(kNames[note % 12]) + std::to_string(note / 12 - 1);
}

// Adds to the map it is given without clearing it, so a name already there counts as defined
// twice.
bool ParseInstruments(const std::string& path, const std::string& text,
                      std::map<std::string, Instrument>* out, std::string* error) {
  Errors err(path, error);
  Instrument* current = nullptr;
  for (const Line& l : SplitLines(text)) {
    if (!l.indented) {
      if (l.words[0] != "instrument" || l.words.size() != 2)
        return err.At(l, "expected \"instrument NAME\"");
      if (out->count(l.words[1])) return err.At(l, "instrument " + l.words[1] + " defined twice");
      // Settings on the following indented lines go through this pointer. Elements of a std::map
      // stay in place when others are added, so it remains valid.
      current = &(*out)[l.words[1]];
      current->id = l.words[1];
      // Default name, cut to the 8 characters that a "sample" line may also have; such a line
      // replaces it.
      current->sample_name = l.words[1].substr(0, 8);
      continue;
    }
    if (!current) return err.At(l, "a setting before the first instrument");
    if (!InstrumentLine(l, current, err)) return false;
  }
  // Tested only after all lines, since "kind" and "osc" may come in either order within an
  // instrument. A drum may do without oscillators.
  for (auto& [id, ins] : *out)
    if (!ins.drum && ins.oscillators.empty()) {
      *error = path + ": instrument " + id + " is a tone without an oscillator";
      return false;
    }
  return true;
}

// Reads the score in one pass. Tracks must be declared before a section uses them, and samples
// before a key names them, because those names are replaced by numbers at once. Phrase tokens are
// stored as text and judged only in Expand.
bool ParseScore(const std::string& path, const std::string& text, Score* s, std::string* error) {
  Errors err(path, error);
  s->source = path;
  // Which block the indented lines belong to. The phrase and section pointers are used only while
  // it has the matching value, which is set just after they are.
  enum { None, InPhrase, InSection, InOrder } block = None;
  Phrase* phrase = nullptr;
  Section* section = nullptr;
  for (const Line& l : SplitLines(text)) {
    const std::string& k = l.words[0];
    if (l.indented) {
      if (block == InPhrase) {
        for (const auto& w : l.words) phrase->tokens.push_back(w);
      } else if (block == InSection) {
        auto t = s->track_names.find(k);
        if (t == s->track_names.end()) return err.At(l, "unknown track \"" + k + "\"");
        auto& part = section->parts[t->second];
        for (size_t i = 1; i < l.words.size(); ++i) {
          PhraseRef r;
          if (!ParseRef(l.words[i], &r))
            return err.At(l, "malformed phrase reference \"" + l.words[i] + "\"");
          part.push_back(r);
        }
      } else if (block == InOrder) {
        for (const auto& w : l.words) s->order.push_back(w);
      } else {
        return err.At(l, "an indented line outside a phrase, section or order");
      }
      continue;
    }
    // Any unindented line closes the open block, so indented text after, say, a "tempo" line is an
    // error rather than more of the last phrase.
    block = None;
    int n = 0;
    if (k == "file") {
      if (l.words.size() != 2) return err.At(l, "file takes one name");
      s->file_name = l.words[1];
    } else if (k == "title") {
      if (l.rest.empty() || l.rest.size() > 31) return err.At(l, "title: 1 to 31 characters");
      s->title = l.rest;
    } else if (k == "description") {
      if (l.rest.empty() || l.rest.size() > 63)
        return err.At(l, "description: 1 to 63 characters");
      s->description = l.rest;
    } else if (k == "tempo") {
      if (l.words.size() != 2 || !ToInt(l.words[1], &n) || n < 1 || n > 65535)
        return err.At(l, "tempo: step length in 1/11025 s, 1..65535");
      s->tempo = n;
    } else if (k == "loop") {
      if (l.words.size() != 2 || (l.words[1] != "on" && l.words[1] != "off"))
        return err.At(l, "loop on or off");
      s->loop = l.words[1] == "on";
    } else if (k == "bar") {
      // At least 1, because Expand divides by the bar length.
      if (l.words.size() != 2 || !ToInt(l.words[1], &n) || n < 1)
        return err.At(l, "bar: steps per bar");
      s->bar = n;
    } else if (k == "track") {
      if (l.words.size() != 3 || !ToInt(l.words[1], &n) || n < 0 || n >= kVoices)
        return err.At(l, "track INDEX(0..3) NAME");
      s->track_names[l.words[2]] = n;
    } else if (k == "sample") {
      SongSlot slot;
      if (l.words.size() != 5 || !ToInt(l.words[1], &n) || n < 1 || n > kMaxSlots ||
          !ToInt(l.words[4], &slot.volume) || slot.volume < 0 || slot.volume > 31)
        return err.At(l, "sample SLOT(1..32) ALIAS INSTRUMENT VOLUME(0..31)");
      if (s->slots.count(n)) return err.At(l, "slot " + std::to_string(n) + " given twice");
      slot.alias = l.words[2];
      slot.instrument = l.words[3];
      s->slots[n] = slot;
    } else if (k == "key") {
      DrumKey key;
      int slot = -1;
      // The word count is tested inside the loop because it runs before the line's form is
      // checked; a short line leaves slot at -1 and is refused below.
      for (const auto& [i, sl] : s->slots)
        if (l.words.size() > 2 && sl.alias == l.words[2]) slot = i;
      if (l.words.size() != 5 || slot < 0 || (key.note = ParseNote(l.words[3])) < 0 ||
          !ToInt(l.words[4], &key.volume) || key.volume < 0 || key.volume > 31)
        return err.At(l, "key TOKEN SAMPLE-ALIAS NOTE VOLUME(0..31)");
      key.slot = slot;
      s->keys[l.words[1]] = key;
    } else if (k == "phrase") {
      if (l.words.size() < 2) return err.At(l, "phrase NAME [INSTRUMENT] [vol N]");
      if (s->phrases.count(l.words[1])) return err.At(l, "phrase " + l.words[1] + " defined twice");
      phrase = &s->phrases[l.words[1]];
      phrase->name = l.words[1];
      phrase->line = l.number;
      for (size_t i = 2; i < l.words.size(); ++i) {
        if (l.words[i] == "vol") {
          if (i + 1 >= l.words.size() || !ToInt(l.words[i + 1], &phrase->volume) ||
              phrase->volume < 0 || phrase->volume > 31)
            return err.At(l, "vol takes 0..31");
          ++i;
        } else {
          // A later instrument word replaces an earlier one; the alias is looked up only when the
          // phrase is expanded.
          phrase->instrument_alias = l.words[i];
        }
      }
      block = InPhrase;
    } else if (k == "section") {
      if (l.words.size() != 2) return err.At(l, "section NAME");
      if (s->sections.count(l.words[1]))
        return err.At(l, "section " + l.words[1] + " defined twice");
      section = &s->sections[l.words[1]];
      section->name = l.words[1];
      section->line = l.number;
      block = InSection;
    } else if (k == "order") {
      // Sections can be listed on the "order" line itself, on indented lines below it, or both;
      // all are appended in reading order.
      for (size_t i = 1; i < l.words.size(); ++i) s->order.push_back(l.words[i]);
      block = InOrder;
    } else {
      return err.At(l, "unknown keyword \"" + k + "\"");
    }
  }
  if (s->file_name.empty() || s->title.empty() || s->description.empty()) {
    *error = path + ": file, title and description are required";
    return false;
  }
  return true;
}

namespace {

// State of one compilation. It keeps references and pointers to the caller's objects, which must
// outlive it.
struct Compiler {
  const Score& score;
  const std::map<std::string, Instrument>& instruments;
  CompiledSong* out;
  std::string* error;
  std::set<std::string> warned;

  bool Fail(const std::string& msg) {
    *error = score.source + ": " + msg;
    return false;
  }
  void Warn(const std::string& msg) {
    // The insert tells whether the text is new, so a phrase played many times gives each warning
    // once.
    if (warned.insert(msg).second) out->warnings.push_back(score.source + ": " + msg);
  }
  int SlotOf(const std::string& alias) const {
    for (const auto& [i, s] : score.slots)
      if (s.alias == alias) return i;
    return -1;
  }

  // Appends one phrase (transposed) to a track's events.
  bool Expand(const Phrase& p, int transpose, std::vector<Event>* events) {
    std::string where = "phrase " + p.name + " (line " + std::to_string(p.line) + ")";
    // A phrase without an instrument starts with -1: keys and rests still work, but a plain note
    // fails until an '@' token chooses a slot.
    int slot = p.instrument_alias.empty() ? -1 : SlotOf(p.instrument_alias);
    if (!p.instrument_alias.empty() && slot < 0)
      return Fail(where + ": unknown instrument \"" + p.instrument_alias + "\"");
    // Bar lines are counted from the start of the phrase, not of the track, so a phrase is judged
    // alike wherever it is played.
    size_t start = events->size();
    // "TOKEN*N" stands for the token N times.
    std::vector<std::string> tokens;
    for (const std::string& t : p.tokens) {
      // The last star counts, and only with a whole number after it: "C4:20*3" becomes three
      // "C4:20" tokens. Other tokens pass unchanged to the tests below.
      size_t star = t.rfind('*');
      int n = 0;
      if (star != std::string::npos && star > 0 && ToInt(t.substr(star + 1), &n)) {
        if (n < 1 || n > kMaxEvents) return Fail(where + ": repeat count of \"" + t + "\"");
        tokens.insert(tokens.end(), size_t(n), t.substr(0, star));
      } else {
        tokens.push_back(t);
      }
    }
    for (const std::string& tok : tokens) {
      size_t pos = events->size() - start;
      if (tok == "|") {
        // With 16 steps per bar, a bar line after 16 or 32 steps passes and one after 12 fails. It
        // adds no event itself.
        if (pos % size_t(score.bar))
          return Fail(where + ": bar line after " + std::to_string(pos) + " steps; bars have " +
                      std::to_string(score.bar));
        continue;
      }
      if (tok == ".") {
        events->push_back(Event{});
        continue;
      }
      if (tok == "-") {  // silence: a note on the empty slot 0
        events->push_back(Event{60, 0, 255});
        continue;
      }
      if (tok[0] == '@') {
        // A token such as "@bass" takes no step; it only changes the slot for the notes that
        // follow.
        slot = SlotOf(tok.substr(1));
        if (slot < 0) return Fail(where + ": unknown instrument \"" + tok + "\"");
        continue;
      }
      std::string base = tok;
      int volume = -1;
      size_t colon = base.find(':');
      // The volume is cut off before the key lookup, so drum keys and notes can both carry one.
      if (colon != std::string::npos) {
        if (!ToInt(base.substr(colon + 1), &volume) || volume < 0 || volume > 31)
          return Fail(where + ": volume of \"" + tok + "\" must be 0..31");
        base.resize(colon);
      }
      auto key = score.keys.find(base);
      // Keys come before notes, so a key that is spelled like a note wins. Its own note and slot
      // are used, and the transposition is not applied.
      if (key != score.keys.end()) {
        int v = volume >= 0 ? volume : key->second.volume;
        events->push_back(Event{uint8_t(key->second.note), uint8_t(key->second.slot), uint8_t(v)});
        continue;
      }
      int note_slot = slot;
      size_t at = base.find('@');
      if (at != std::string::npos) {
        // An instrument attached to a note, as in "C4@bass", also stays in force for the later
        // notes of this phrase.
        note_slot = slot = SlotOf(base.substr(at + 1));
        if (slot < 0) return Fail(where + ": unknown instrument in \"" + tok + "\"");
        base.resize(at);
      }
      int note = ParseNote(base);
      if (note < 0) return Fail(where + ": \"" + tok + "\" is no note, key or step mark");
      if (note_slot < 0) return Fail(where + ": note \"" + tok + "\" before any instrument");
      note += transpose;
      if (note < 0 || note > 127) return Fail(where + ": \"" + tok + "\" transposed out of range");
      // Neither lookup can throw: the slot came from SlotOf, and Run has checked that the
      // instrument of every slot exists.
      const SongSlot& ss = score.slots.at(note_slot);
      const Instrument& ins = instruments.at(ss.instrument);
      // Only a warning, given more than 12 semitones above or 19 below the centre. For a centre of
      // 60, notes 41..72 pass silently.
      if (note > ins.centre + 12 || note < ins.centre - 19)
        Warn(where + ": " + NoteName(note) + " is far from " + ss.alias + "'s centre " +
             NoteName(ins.centre));
      // The nearest setting wins: the note's own volume, then the phrase's, then the slot's. A
      // volume of 0 is a real setting, which is why -1 marks a missing one.
      int v = volume >= 0 ? volume : p.volume >= 0 ? p.volume : ss.volume;
      events->push_back(Event{uint8_t(note), uint8_t(note_slot), uint8_t(v)});
    }
    return true;
  }

  // Builds all tracks side by side and keeps them equally long between sections. That rule lets
  // the length of track 0 stand for all of them.
  bool Run() {
    // Done before any phrase is expanded, because Expand looks instruments up without a test.
    for (const auto& [i, s] : score.slots)
      if (!instruments.count(s.instrument))
        return Fail("slot " + std::to_string(i) + ": unknown instrument " + s.instrument);
    out->tracks.assign(kVoices, {});
    if (score.order.empty()) return Fail("the order list is empty");
    for (const std::string& name : score.order) {
      auto sec = score.sections.find(name);
      if (sec == score.sections.end()) return Fail("order names an unknown section " + name);
      out->section_starts.push_back({name, int(out->tracks[0].size())});
      size_t section_start = out->tracks[0].size();
      size_t length = 0;
      for (int t = 0; t < kVoices; ++t) {
        auto part = sec->second.parts.find(t);
        // A track that the section does not mention is skipped here and padded to the section's
        // length after the loop.
        if (part == sec->second.parts.end()) continue;
        for (const PhraseRef& r : part->second)
          for (int rep = 0; rep < r.repeat; ++rep) {
            if (r.name == "~") {
              out->tracks[size_t(t)].insert(out->tracks[size_t(t)].end(), size_t(r.rest_steps),
                                            Event{});
              continue;
            }
            auto ph = score.phrases.find(r.name);
            if (ph == score.phrases.end())
              return Fail("section " + name + ": unknown phrase " + r.name);
            if (!Expand(ph->second, r.transpose, &out->tracks[size_t(t)])) return false;
          }
        // Every track was section_start long when the section began, so the difference is what
        // this part added.
        size_t len = out->tracks[size_t(t)].size() - section_start;
        if (length && len != length)
          return Fail("section " + name + " (line " + std::to_string(sec->second.line) +
                      "): its parts differ in length (" + std::to_string(length) + " and " +
                      std::to_string(len) + " steps)");
        length = len;
      }
      // A track the section leaves out rests for the section.
      for (auto& tr : out->tracks) tr.resize(section_start + length);
    }
    // All tracks are equal in length here, so one measurement serves for the emptiness test and
    // the limit.
    size_t steps = out->tracks[0].size();
    if (steps == 0) return Fail("the song has no steps");
    if (steps > size_t(kMaxEvents))
      return Fail("the song has " + std::to_string(steps) + " steps; a track holds " +
                  std::to_string(kMaxEvents));
    // The first step silences every track that starts with a rest, so a song
    // that loops starts over exactly as it began.
    for (auto& tr : out->tracks)
      if (tr[0].note == 128) tr[0] = Event{60, 0, 255};
    return true;
  }
};

}  // namespace

// Clears the result first, so nothing from an earlier song remains. After a false return it may
// hold part of the tracks, and error tells why.
bool CompileScore(const Score& score, const std::map<std::string, Instrument>& instruments,
                  CompiledSong* out, std::string* error) {
  *out = CompiledSong{};
  Compiler c{score, instruments, out, error, {}};
  return c.Run();
}

}  // namespace songdata
