// Options of the virtual PC. They all begin with "--" and are taken out of
// the command line before the program reads its own switches.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/key_codes.h"

namespace pc {

struct ScriptedKey {
  int64_t time_ns;
  uint16_t code;       // character code, kKeyScrollLock or kKeyScreenshot
};

// The base ports --sb-port accepts, in steps of 10h.
constexpr int kSbPortFirst = 0x210;
constexpr int kSbPortLast = 0x290;

struct MachineConfig {
  bool headless = false;
  std::vector<ScriptedKey> keys;
  std::optional<uint32_t> time_of_day_s;  // --time; host's time when unset
  uint32_t dos_kb = 500;
  uint32_t xms_kb = 15360;
  bool xms = true;
  std::string record_dir;                // --record
  std::string save_keys_path;            // --save-keys
  int64_t start_ns = 0;                  // --start: the show, and what records it, from there
  // A seek back: the machine runs again from power-on to seek_ns (-1: none)
  // with the keys of the run gone back to, which the first key typed then
  // cuts off.
  int64_t seek_ns = -1;
  bool keys_replayed = false;
  int sb_port = 0x220;                   // --sb-port, -1 for none
  int scale = 0;                         // --scale, 0 = fit the desktop
  bool fullscreen = false;
  std::string renderer;                  // --renderer software|gpu, empty to pick at start
  int audio_buffer_ms = 0;               // --audio-buffer, 0 = default
  std::string data_dir;                  // --data; empty: looked for
  std::string data_marker;               // a data file: a folder holding it holds the data
  std::vector<std::string> cache_files;  // names the program keeps in the user's cache folder
  std::string video_path;                // --video
  int video_width = 1280, video_height = 960;  // --video-size
  bool help = false;
  bool version = false;
};

struct ParsedCommandLine {
  MachineConfig config;
  std::vector<std::string> program_args;
  std::string error;  // non-empty: malformed platform option
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);
// Parses "SECONDS:KEY,..." (KEY a character or one of KeyNames()).
bool ParseKeySpec(const std::string& list, std::vector<ScriptedKey>* keys, std::string* error);
// The keys in that syntax, one a line, times to the nanosecond.
std::string FormatKeySpec(const std::vector<ScriptedKey>& keys);

// The window's renderer when --renderer does not name one: "gpu" where the
// machine has a GPU render node the user may open, else "software".
const char* DefaultRenderer();

// The key names --keys accepts beside single characters, for messages:
// "Enter, Space, ...".
std::string KeyNames();

// The platform part of --help.
std::string PlatformOptionsHelp();
std::string PlatformVersion();

}  // namespace pc
