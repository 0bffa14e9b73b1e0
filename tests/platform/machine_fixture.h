// A clean virtual PC for each test.
#pragma once
#include <gtest/gtest.h>

#include "platform/services/console.h"
#include "platform/machine.h"
#include "tests/common/test_support.h"

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(true); }
  void TearDown() override { test_support::StopMachine(); }
  void Start(bool headless, pc::MachineConfig cfg = {}) {
    if (headless) return test_support::StartHeadlessMachine(cfg);
    // Tests whether a time was given, not its value, so an explicit midnight (0) is kept. The
    // headless path above returns before this and leaves its defaults to test_support.
    if (!cfg.time_of_day_s) cfg.time_of_day_s = 12 * 3600;
    pc::MachineInit(cfg);
    pc::ConsoleCapture(true);
  }
};
