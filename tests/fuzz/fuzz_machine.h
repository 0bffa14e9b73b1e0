// What the fuzz targets share: a fresh headless machine for each input, in a
// folder of its own, with the console captured; and a way to run the
// program's code until it ends the program.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/machine.h"
#include "platform/services/console.h"
#include "platform/services/runtime.h"

namespace fuzz {

// The process's own scratch folder, made once and entered.
inline void EnterScratchFolder() {
  static bool entered = [] {
    auto dir = std::filesystem::temp_directory_path() / ("odemo-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    return true;
  }();
  (void)entered;
}

inline void StartMachine(pc::MachineConfig cfg = {}) {
  EnterScratchFolder();
  cfg.headless = true;
  if (!cfg.time_of_day_s) cfg.time_of_day_s = 12 * 3600;
  pc::MachineInit(cfg);
  pc::ConsoleCapture(true);
}

inline void StopMachine() {
  pc::ConsoleTakeOutput();
  pc::ConsoleCapture(false);
  pc::MachineShutdown();
}

inline void WriteFile(const char* name, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// Runs f; the program's end (a fatal error, an exit) is one of its answers.
template <typename F>
bool Survives(F f) {
  try {
    f();
    return true;
  } catch (const pc::ProgramExit&) {
    return false;
  }
}

}  // namespace fuzz
