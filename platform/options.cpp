/*
 * Turns the platform's share of the command line into a MachineConfig, and writes the help text
 * and key lists that go with it. ParseCommandLine walks the arguments once, hands each value to a
 * small parser, and stops at the first fault with a message in `error`. The number, time and size
 * parsers store a result only when the whole text is good, so a refused value leaves the config's
 * default alone. ParseKeySpec and FormatKeySpec are two directions of one syntax and share the
 * kKeyNames table, so a change to either must keep the other able to read it. Nothing is kept
 * between calls.
 */
#include "platform/options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <strings.h>

#include "platform/clock.h"
#include "platform/host/host_files.h"

namespace pc {
namespace {

// Decimal digits only, so a sign, a blank or a hex prefix is refused. Nine digits at most keep the
// value (999,999,999 at the largest) inside 32 bits, so strtoul cannot overflow here. `*out` is
// written only on success.
bool ParseUnsigned(const std::string& s, uint32_t lo, uint32_t hi, uint32_t* out) {
  if (s.empty() || s.size() > 9) return false;
  for (char ch : s)
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
  uint32_t v = uint32_t(std::strtoul(s.c_str(), nullptr, 10));
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Seconds since midnight: "12:34:56" gives 12 * 3600 + 34 * 60 + 56 = 45296.
bool ParseTime(const std::string& s, uint32_t* seconds) {
  unsigned h, m, sec;
  char tail;
  // `tail` is there to catch text after the seconds: "12:34:56x" fills a fourth field, so the
  // count is 4 and not 3.
  if (std::sscanf(s.c_str(), "%2u:%2u:%2u%c", &h, &m, &sec, &tail) != 3) return false;
  // The length test refuses short forms such as "1:02:03", which sscanf would read happily.
  if (s.size() != 8 || h > 23 || m > 59 || sec > 59) return false;
  *seconds = h * 3600 + m * 60 + sec;
  return true;
}

// Seconds up to 1,000,000 with up to 9 decimals, read exactly (more
// decimals are rounded to the nanosecond).
bool ParseSeconds(const std::string& s, int64_t* ns) {
  // Either side of the dot may carry the number, so "5" and ".5" are read, but a dot with nothing
  // after it ("5.") is refused. A second dot stays in `fraction` and fails the digit test.
  const size_t dot = s.find('.');
  const std::string whole = s.substr(0, dot), fraction = dot == std::string::npos ? "" : s.substr(dot + 1);
  if ((whole.empty() && fraction.empty()) || whole.size() > 7 || (dot != std::string::npos && fraction.empty()))
    return false;
  for (char ch : whole + fraction)
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
  // Integers throughout, since a double would not hold every nanosecond count written by
  // FormatKeySpec in decimal form exactly. Seven digits of seconds with nine decimals stay below
  // 10^16, well inside int64_t.
  int64_t v = whole.empty() ? 0 : std::strtoll(whole.c_str(), nullptr, 10);
  // Appends exactly nine decimals, zeros where the text has fewer: "12.5" goes from 12 to 125,
  // then to 12,500,000,000 ns.
  for (size_t i = 0; i < 9; ++i) v = v * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  // The tenth decimal alone decides the rounding; a carry runs on into the seconds, as
  // 0.9999999995 becomes 1 s.
  if (fraction.size() > 9 && fraction[9] >= '5') ++v;
  // Tested after rounding, on the nanosecond value, so exactly 1,000,000 s is still accepted.
  if (v > 1'000'000 * kNsPerSecond) return false;
  *ns = v;
  return true;
}

// A key list in a file: the --keys syntax, items also on lines of their own,
// lines beginning with # left out.
bool ReadKeyFile(const std::string& path, std::string* list, std::string* error) {
  // Lines are joined with commas into one list for ParseKeySpec: "1:a" and "2:b" on two lines
  // become "1:a,2:b". `*list` must come in empty, because the test for a file without keys looks
  // at it. A line that ends in a comma of its own makes an empty item, which ParseKeySpec refuses.
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) {
    *error = "--keys: cannot read " + path;
    return false;
  }
  char line[4096];
  while (std::fgets(line, sizeof line, f)) {
    std::string l = line;
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r' || l.back() == ' ' || l.back() == '\t')) l.pop_back();
    // Blanks at the end are gone by now, so a space key in a file has to be written by its name;
    // "3: " would arrive as "3:".
    size_t start = l.find_first_not_of(" \t");
    if (start == std::string::npos || l[start] == '#') continue;
    if (!list->empty()) *list += ',';  // in two steps: one made GCC 12 warn (-Wrestrict) at -O3
    *list += l.substr(start);
  }
  std::fclose(f);
  if (list->empty()) {
    *error = "--keys: no keys in " + path;
    return false;
  }
  return true;
}

// What is wrong with a --video name; empty when nothing is.
std::string VideoNameFault(const std::string& path) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
  // name.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.empty()) return "\"" + path + "\" names a folder, not a file: give a file name such as show.mp4";
  for (const char* ext : {".mp4", ".webm"}) {
    const size_t n = std::strlen(ext);
    // Compares the end of the name without regard to case, so "Show.MP4" passes.
    if (name.size() < n || strcasecmp(name.c_str() + name.size() - n, ext) != 0) continue;
    if (name.size() == n)
      return "\"" + path + "\" is an extension alone: give the file a name before it, such as show" + ext;
    return {};
  }
  return "\"" + path + "\" is not a file name ending in .mp4 or .webm";
}

// A single character stands for its own code, and case counts there: "a" and "A" are different
// keys. Longer names are looked up in kKeyNames, where case does not count.
bool ParseKeyName(const std::string& name, uint16_t* code) {
  if (name.size() == 1) {
    unsigned char ch = static_cast<unsigned char>(name[0]);
    if (ch < 32 || ch > 126) return false;
    *code = ch;
    return true;
  }
  for (const NamedKey& n : kKeyNames) {
    if (strcasecmp(name.c_str(), n.name) == 0) {
      *code = n.code;
      return true;
    }
  }
  return false;
}

// "WxH" with both even (the video's colour planes are halved) and in range.
bool ParseSize(const std::string& s, int* w, int* h) {
  // Splits at the first small x; a second one lands in the height and fails its digit test. The
  // low bit of a | b is set when either number is odd, so 1280x961 is refused. That test comes
  // last because `a` and `b` hold values only once both parses have succeeded.
  size_t x = s.find('x');
  uint32_t a, b;
  if (x == std::string::npos || !ParseUnsigned(s.substr(0, x), 160, 7680, &a) ||
      !ParseUnsigned(s.substr(x + 1), 120, 4320, &b) || (a | b) & 1)
    return false;
  *w = int(a);
  *h = int(b);
  return true;
}

}  // namespace

// One "seconds:key" line for each key, in the order given: 'a' at 1,500,000,000 ns gives
// "1.500000000:a". The nine padded decimals let ParseSeconds get back the same nanosecond. Since a
// line begins with its time, even a # key is not taken for a comment by ReadKeyFile.
std::string FormatKeySpec(const std::vector<ScriptedKey>& keys) {
  std::string out;
  for (const ScriptedKey& k : keys) {
    std::string name;
    // Space, comma and colon go by name: a comma would split the item and a space at the end of a
    // line would be trimmed away. The first table entry with the code gives the name.
    if (k.code > 32 && k.code < 127 && k.code != ',' && k.code != ':') name = std::string(1, char(k.code));
    for (const NamedKey& n : kKeyNames)
      if (name.empty() && n.code == k.code) name = n.name;
    if (name.empty()) continue;  // nothing --keys could type
    char t[40];
    std::snprintf(t, sizeof t, "%lld.%09lld:", static_cast<long long>(k.time_ns / kNsPerSecond),
                  static_cast<long long>(k.time_ns % kNsPerSecond));
    out += t + name + "\n";
  }
  return out;
}

std::string KeyNames() {
  std::string out;
  for (const NamedKey& n : kKeyNames) out += std::string(out.empty() ? "" : ", ") + n.name;
  return out;
}

// Appends to `*keys`, so several lists can gather in one vector; keys read before a fault stay
// there. `last` starts at 0 for each call, so the order is checked within one list only and the
// caller sorts the merged ones. Equal times are allowed.
bool ParseKeySpec(const std::string& list, std::vector<ScriptedKey>* keys, std::string* error) {
  size_t start = 0;
  int64_t last = 0;
  // `start` may equal the length: after the last comma of "1:a," one empty item is left, and it is
  // refused for want of a colon. An empty list fails the same way.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    // A lone "," key: "3:," would split oddly, so it is spelled Comma.
    std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // The first colon ends the time, so "3::" types a colon.
    size_t colon = item.find(':');
    ScriptedKey key{};
    if (colon == std::string::npos || !ParseSeconds(item.substr(0, colon), &key.time_ns) ||
        !ParseKeyName(item.substr(colon + 1), &key.code)) {
      *error = "--keys: cannot read \"" + item + "\" (expected SECONDS:KEY, KEY a character or " +
               KeyNames() + ")";
      return false;
    }
    if (key.time_ns < last) {
      *error = "--keys: times must not go backwards at \"" + item + "\"";
      return false;
    }
    last = key.time_ns;
    keys->push_back(key);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

// On a fault the config is left partly filled, so `error` must be looked at before anything else
// is used. A `break` in the option chain leaves the loop over the arguments, not just the branch.
// Arguments that do not begin with "--", and a bare "--", go on to the program in their order.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine out;
  MachineConfig& c = out.config;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // -h as --help: the demo has no H switch.
    if (a == "-h") {
      c.help = true;
      continue;
    }
    if (a.size() < 3 || a.compare(0, 2, "--") != 0) {
      out.program_args.push_back(a);
      continue;
    }
    std::string name = a, value;
    bool has_value = false;
    size_t eq = a.find('=');
    if (eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      has_value = true;
    }
    // Gets the option's value from after the = sign, or else from the next argument, which it uses
    // up by moving `i` on. So "--scale=3" and "--scale 3" mean the same, and a following argument
    // is taken even when it begins with "--". It must run once for each option at most.
    auto take = [&](const char* what) -> bool {
      if (has_value) return true;
      if (i + 1 >= args.size()) {
        out.error = name + " needs " + what;
        return false;
      }
      value = args[++i];
      return true;
    };
    // Builds messages such as: --scale: "0" is not a scale from 1 to 16. `value` must have been
    // taken first.
    auto bad = [&](const std::string& expected) {
      out.error = name + ": \"" + value + "\" is not " + expected;
    };
    // A value that must not be empty (a file or folder name).
    auto take_name = [&](const char* what, std::string* into) -> bool {
      if (!take(what)) return false;
      // Reached by "--data=" or by an empty argument; an empty string in the config means that the
      // option was not given.
      if (value.empty()) {
        bad(what);
        return false;
      }
      *into = value;
      return true;
    };
    // A whole number from lo to hi.
    auto take_number = [&](const char* what, uint32_t lo, uint32_t hi, const std::string& expected,
                           uint32_t* into) -> bool {
      if (!take(what)) return false;
      if (!ParseUnsigned(value, lo, hi, into)) {
        bad(expected);
        return false;
      }
      return true;
    };
    uint32_t n;
    if (name == "--headless") c.headless = true;
    else if (name == "--fullscreen") c.fullscreen = true;
    else if (name == "--no-xms") c.xms = false;
    else if (name == "--help") c.help = true;
    else if (name == "--version") c.version = true;
    else if (name == "--keys") {
      if (!take("a key list")) break;
      // A list begins with a time, so a leading @ cannot be mistaken for one.
      const bool from_file = !value.empty() && value[0] == '@';
      std::string list = from_file ? "" : value;
      if (from_file && !ReadKeyFile(value.substr(1), &list, &out.error)) break;
      if (!ParseKeySpec(list, &c.keys, &out.error)) break;
      // Further lists merge with the first: keys sorted by time, those of
      // the same time in the order given.
      std::stable_sort(c.keys.begin(), c.keys.end(),
                       [](const ScriptedKey& x, const ScriptedKey& y) { return x.time_ns < y.time_ns; });
    } else if (name == "--time") {
      if (!take("a time HH:MM:SS")) break;
      if (!ParseTime(value, &n)) { bad("a time HH:MM:SS"); break; }
      c.time_of_day_s = n;
    } else if (name == "--dos-kb") {
      if (!take_number("a number of KB", 64, 576, "a number of KB from 64 to 576", &n)) break;
      c.dos_kb = n;
    } else if (name == "--xms-kb") {
      if (!take_number("a number of KB", 0, 65535, "a number of KB from 0 to 65535", &n)) break;
      c.xms_kb = n;
    } else if (name == "--start") {
      if (!take("seconds")) break;
      if (!ParseSeconds(value, &c.start_ns)) { bad("a number of seconds"); break; }
    } else if (name == "--save-keys") {
      if (!take_name("a file name", &c.save_keys_path)) break;
    } else if (name == "--record") {
      if (!take_name("a folder", &c.record_dir)) break;
    } else if (name == "--sb-port") {
      if (!take("a port (hex) or none")) break;
      // Checked ahead of the hex parse, which would refuse the word; -1 is the config's mark for
      // no card.
      if (value == "none") {
        c.sb_port = -1;
      } else {
        // Only a card's own base ports: any other range would lie over the
        // ports of another device (the VGA's at 3C0h..3DFh, for one).
        char* end = nullptr;
        unsigned long p = std::strtoul(value.c_str(), &end, 16);
        // `*end` catches text after the number, and the mask keeps to steps of 10h: 220 passes,
        // 225 is refused for its last digit.
        if (value.empty() || *end || p < kSbPortFirst || p > kSbPortLast || (p & 0xF)) {
          bad("a Sound Blaster base port: 210, 220, 230, 240, 250, 260, 270, 280, 290 or none");
          break;
        }
        c.sb_port = int(p);
      }
    } else if (name == "--scale") {
      if (!take_number("a number", 1, 16, "a scale from 1 to 16", &n)) break;
      c.scale = int(n);
    } else if (name == "--renderer") {
      if (!take("software or gpu")) break;
      if (value != "software" && value != "gpu") { bad("software or gpu"); break; }
      c.renderer = value;
    } else if (name == "--data") {
      if (!take_name("a folder", &c.data_dir)) break;
    } else if (name == "--video") {
      if (!take("a file name ending in .mp4 or .webm")) break;
      // The fault is a whole sentence already, so it bypasses `bad` and its "is not" wording.
      if (std::string fault = VideoNameFault(value); !fault.empty()) {
        out.error = name + ": " + fault;
        break;
      }
      c.video_path = value;
    } else if (name == "--video-size") {
      if (!take("a size WxH")) break;
      if (!ParseSize(value, &c.video_width, &c.video_height)) {
        bad("a size WxH such as 1280x960 (even numbers, 160x120 to 7680x4320)");
        break;
      }
    } else if (name == "--audio-buffer") {
      if (!take_number("milliseconds", 5, 1000, "a number of milliseconds from 5 to 1000", &n)) break;
      c.audio_buffer_ms = int(n);
    } else {
      out.error = "unknown option " + name + " (see --help)";
      break;
    }
    // Flags never call `take`, so a value attached to one, as in "--headless=yes", would otherwise
    // be dropped in silence. The flag has been set by then, but the error takes precedence.
    if (has_value && (name == "--headless" || name == "--fullscreen" || name == "--no-xms" ||
                      name == "--help" || name == "--version")) {
      out.error = name + " takes no value";
      break;
    }
  }
  return out;
}

// Looks for a render node (renderD128, say) that the user can read and write; other entries of the
// folder, such as card0, do not count. With the error_code form a missing /dev/dri gives an empty
// iteration instead of an exception, and the answer is "software".
const char* DefaultRenderer() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("renderD", 0) == 0 && HostCanReadWrite(entry.path().string())) return "gpu";
  }
  return "software";
}

namespace {

// Text wrapped into lines of at most 80 columns, each begun with `indent`
// spaces (the first with `first`, when given).
std::string Wrapped(const std::string& text, size_t indent, std::string first = {}) {
  // `empty` says that no word is on the current line yet, though the line already holds its indent
  // or `first`; that keeps a stray space from going before the first word. A word is never broken,
  // so one longer than the room left after the indent runs past the 80 columns.
  constexpr size_t kWidth = 80;
  std::string out, line = first.empty() ? std::string(indent, ' ') : first;
  size_t start = 0;
  bool empty = true;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    start = end + 1;
    // The 1 is the space before the word: at 76 columns a word of 3 letters still fits (80), one
    // of 4 starts a new line.
    if (!empty && line.size() + 1 + word.size() > kWidth) {
      out += line + "\n";
      line = std::string(indent, ' ');
      empty = true;
    }
    line += (empty ? "" : " ") + word;
    empty = false;
  }
  return out + line + "\n";
}

}  // namespace

// The text depends on the host, since the --renderer row shows what DefaultRenderer answers here.
// Defaults and ranges are written out in the rows, so a change in MachineConfig or
// ParseCommandLine has to be made here too.
std::string PlatformOptionsHelp() {
  struct Row { const char* option; std::string text; };
  const Row rows[] = {
      {"--headless", "no window; a virtual clock, runs as fast as the CPU allows"},
      {"--keys KEYS",
       "keys typed at machine times: SECONDS:KEY,... where KEY is a character or " + KeyNames() +
           "; times count from power-on, and the setup questions take them only when no terminal "
           "is on standard input (typed answers: the keys wait for the show); times go forward "
           "within a list; several --keys lists are merged and sorted by time; SECONDS to the "
           "nanosecond (9 decimals)"},
      {"--keys @FILE",
       "the keys of FILE (the same syntax, also one a line; lines beginning with # are left "
       "out), as --save-keys writes it"},
      {"--save-keys FILE",
       "write the run's keys, typed and scripted, to FILE at their machine times, after a "
       "comment with the command line that replays the run headless (--keys @FILE)"},
      {"--time HH:MM:SS", "the machine's time of day at start (seeds the random numbers)"},
      {"--start SECONDS",
       "the show from that machine time on: in a window the machine runs there from power-on "
       "at full speed, silently and without pictures (the arrow keys seek the same way), "
       "headless as ever; --record and --video begin there (at the first retrace from there, "
       "with the frame on the screen then), frames.txt keeping machine times"},
      {"--data DIR",
       "the folder of the data files (default: the current folder when it holds AMBER.IMG, "
       "else the build's or the installed one)"},
      {"--record DIR",
       "write every frame shown as DIR/frame-NNNNNN.png, their times in DIR/frames.txt, the "
       "sound as DIR/sound.wav, DIR/heard.wav, and the keys as DIR/keys.txt (as --save-keys); "
       "in a window also how the pacing and the sound device went, DIR/realtime.txt"},
      {"--video FILE",
       "write the show with its sound as a video: FILE.mp4 (H.264, AAC) or FILE.webm (VP9, "
       "Opus); every frame at its own time; on a terminal it shows its progress"},
      {"--video-size WxH", "the video's picture, 4:3 inside it (default 1280x960)"},
      {"--dos-kb N", "conventional memory for the program, 64..576 KB (default 500)"},
      {"--xms-kb N", "free extended memory, KB (default 15360)"},
      {"--no-xms", "a machine without an extended-memory driver"},
      {"--sb-port HEX|none",
       "Sound Blaster base port: 210, 220 (default), 230, 240, 250, 260, 270, 280 or 290; none "
       "for no card"},
      {"--scale N", "window size as a multiple of 320 x 240 (at most what the desktop holds)"},
      {"--fullscreen", "start in full screen (Alt+Enter toggles)"},
      {"--renderer R",
       "how the window is drawn: software (the X server scales the picture, elsewhere the CPU "
       "draws into the window) or gpu; by default gpu where the machine has a GPU render node, "
       "else software (here: " + std::string(DefaultRenderer()) + ")"},
      {"--audio-buffer MS", "audio device buffer (default 50)"},
      {"-h, --help, --version", ""},
  };
  std::string out = "Options of the virtual PC:\n";
  for (const Row& r : rows) {
    std::string first = std::string("  ") + r.option;
    // Pads the option to column 23, where the wrapped lines also begin: "  --scale N" is 11 long
    // and gets 12 spaces. A longer option gets a single space, and its text starts further right
    // on that line.
    first += first.size() < 23 ? std::string(23 - first.size(), ' ') : " ";
    out += r.text.empty() ? std::string("  ") + r.option + "\n" : Wrapped(r.text, 23, first);
  }
  return out + "\n" +
         Wrapped("Keys of the window: Pause or F9 pauses the show (its time, picture and sound) "
                 "and goes on, F10 shows the next frame while paused, the Right and Left arrows "
                 "seek 10 s on and back (back: the machine starts again from power-on with the "
                 "run's keys, and a key typed then replaces the keys still to come); the show "
                 "never sees these keys; F11 stands in for Scroll Lock (toggles it), F12 writes a "
                 "screenshot (odemo-DATE-TIME.png and the 4:3 picture as seen, -4x3.png) into "
                 "$XDG_PICTURES_DIR/odemo/, else the current folder unless it is the data folder, "
                 "else the home folder; Alt+Enter toggles full screen; closing the window ends the "
                 "show as ! does. Headless, keys typed on the terminal during the show act as in a "
                 "window. A window's show is the headless show of the same options and keys: the "
                 "machine's time goes as headless, and the window only waits for it; a key typed "
                 "reaches the machine at the machine time it was typed at, which --save-keys and "
                 "--record keep.", 0) +
         "\n" +
         Wrapped("Files: the frame-table cache AMBER.TAB is kept beside the data files when that "
                 "folder is writable, else in $XDG_CACHE_HOME/odemo/ (~/.cache/odemo/). Defaults "
                 "for these options are read from $XDG_CONFIG_HOME/odemo/odemo.conf "
                 "(~/.config/odemo/odemo.conf), one \"option = value\" a line (\"scale = 3\", "
                 "\"fullscreen = yes\"); the command line wins.", 0);
}

// ODEMO_VERSION is expected from the build as a string; a build that does not define it answers
// "0".
std::string PlatformVersion() {
#ifdef ODEMO_VERSION
  return ODEMO_VERSION;
#else
  return "0";
#endif
}

}  // namespace pc
