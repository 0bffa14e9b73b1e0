// A clean headless machine with the graphics daemon up, in a fresh folder.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/daemon.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/runtime.h"

class GfxTest : public ::testing::Test {
 public:
  // An image record of w x h with the given pixels (row by row).
  static std::vector<uint8_t> Image(uint16_t w, uint16_t h, std::vector<uint8_t> pixels) {
    std::vector<uint8_t> r = {uint8_t((w - 1) & 0xFF), uint8_t((w - 1) >> 8),
                              uint8_t((h - 1) & 0xFF), uint8_t((h - 1) >> 8)};
    pixels.resize(size_t(w) * h, 0);
    r.insert(r.end(), pixels.begin(), pixels.end());
    return r;
  }

 protected:
  void SetUp() override {
    pc::MachineConfig cfg;
    cfg.headless = true;
    cfg.time_of_day_s = 12 * 3600;
    pc::MachineInit(cfg);
    pc::ConsoleCapture(true);
    dir_ = std::filesystem::temp_directory_path() /
           ("odemo-gfx-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    gfx::GraphicsDaemonInit();
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    pc::ConsoleCapture(false);
    pc::MachineShutdown();
  }

  static void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  // Runs f and answers the exit code it ended with (-1 if it returned).
  template <typename F>
  static int ExitCodeOf(F f) {
    try {
      f();
    } catch (const pc::ProgramExit& e) {
      return e.code;
    }
    return -1;
  }

  uint8_t* Screen() { return gfx::VirtualScreen; }
  std::filesystem::path dir_, old_;
};
