// A clean headless machine with the graphics daemon up, in a fresh folder.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/graphics_daemon.h"
#include "platform/services/console.h"
#include "platform/machine.h"
#include "platform/services/runtime.h"
#include "tests/common/test_support.h"

class GfxTest : public ::testing::Test {
 public:
  // An image record of w x h with the given pixels (row by row).
  static std::vector<uint8_t> Image(uint16_t w, uint16_t h, std::vector<uint8_t> pixels) {
    return test_support::ImageRecord(w, h, std::move(pixels));
  }

 protected:
  void SetUp() override {
    test_support::StartHeadlessMachine();
    folder_.Enter("gfx");
    gfx::GraphicsDaemonInit();
  }
  void TearDown() override {
    folder_.Leave();
    test_support::StopMachine();
  }

  static void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  // Runs f and answers the exit code it ended with (-1 if it returned).
  template <typename F>
  static int ExitCodeOf(F f) {
    return test_support::ExitCodeOf(f);
  }

  uint8_t* Screen() { return gfx::VirtualScreen; }
  test_support::TestFolder folder_;
};
