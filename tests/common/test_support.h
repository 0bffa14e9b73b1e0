// Small pieces the test programs share.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/services/console.h"
#include "platform/services/runtime.h"

namespace test_support {

// A fresh headless machine on the tests' clock (noon unless the config says
// otherwise), its console captured; StopMachine takes it down.
inline void StartHeadlessMachine(pc::MachineConfig cfg = {}) {
  cfg.headless = true;
  if (!cfg.time_of_day_s) cfg.time_of_day_s = 12 * 3600;
  pc::MachineInit(cfg);
  pc::ConsoleCapture(true);
}
inline void StopMachine() {
  pc::ConsoleCapture(false);
  pc::MachineShutdown();
}

// An image record of w x h with the given pixels, row by row (missing ones 0).
inline std::vector<uint8_t> ImageRecord(uint16_t w, uint16_t h, std::vector<uint8_t> pixels) {
  std::vector<uint8_t> r = {uint8_t((w - 1) & 0xFF), uint8_t((w - 1) >> 8),
                            uint8_t((h - 1) & 0xFF), uint8_t((h - 1) >> 8)};
  pixels.resize(size_t(w) * h, 0);
  r.insert(r.end(), pixels.begin(), pixels.end());
  return r;
}

// Runs f and answers the exit code it ended with (-1 if it returned).
template <typename F>
int ExitCodeOf(F f) {
  try {
    f();
  } catch (const pc::ProgramExit& e) {
    return e.code;
  }
  return -1;
}

// Runs a program through the shell with each argument quoted, collecting its
// standard output and error together; the exit code is -1 when it did not exit.
struct CommandResult {
  int exit_code = -1;
  std::string out;
};
inline CommandResult RunCommand(const std::string& program, const std::vector<std::string>& args) {
  auto quote = [](const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  std::string cmd = quote(program);
  for (const auto& a : args) cmd += " " + quote(a);
  cmd += " 2>&1";
  CommandResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A fresh folder named after the running test, the current directory until
// Leave (or the end of the object).
class TestFolder {
 public:
  TestFolder() = default;
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
  ~TestFolder() { Leave(); }

  void Enter(const std::string& tag) {
    Leave();
    dir_ = std::filesystem::temp_directory_path() /
           ("odemo-" + tag + "-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void Leave() {
    if (dir_.empty()) return;
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    dir_.clear();
  }
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_, old_;
};

}  // namespace test_support
