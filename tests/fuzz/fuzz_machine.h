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

// The process's own scratch folder for the files an input writes: made
// once, entered for each input and left after it, so that libFuzzer's own
// paths (a relative corpus folder, the findings) mean what they were given
// as; removed when the process ends.
struct ScratchFolder {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("odemo-fuzz-" + std::to_string(getpid()));
  std::filesystem::path home = std::filesystem::current_path();
  ScratchFolder() { std::filesystem::create_directories(dir); }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::current_path(home, ignored);
    std::filesystem::remove_all(dir, ignored);
  }
};
inline ScratchFolder& Scratch() {
  static ScratchFolder folder;
  return folder;
}

inline void StartMachine(pc::MachineConfig cfg = {}) {
  std::filesystem::current_path(Scratch().dir);
  cfg.headless = true;
  if (!cfg.time_of_day_s) cfg.time_of_day_s = 12 * 3600;
  pc::MachineInit(cfg);
  pc::ConsoleCapture(true);
}

inline void StopMachine() {
  pc::ConsoleTakeOutput();
  pc::ConsoleCapture(false);
  pc::MachineShutdown();
  std::filesystem::current_path(Scratch().home);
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
