// In real time with an audio device the BIOS count and the sound go on at
// their rates together, on the host's clock. Uses SDL's dummy audio driver,
// which asks for samples at the real rate without a sound card.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/output/audio_out.h"
#include "platform/services/bios.h"
#include "platform/clock.h"
#include "platform/devices/cpu.h"
#include "platform/machine.h"

namespace {

TEST(SbRealTime, TheDevicePacesTheTicks) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  pc::MachineConfig cfg;
  cfg.headless = false;
  cfg.time_of_day_s = 0;
  pc::MachineInit(cfg);
  unsetenv("SDL_AUDIODRIVER");
  if (!pc::AudioDeviceOpen()) {
    pc::MachineShutdown();
    GTEST_SKIP() << "no dummy audio driver";
  }
  int64_t start = pc::Now();
  uint32_t bios = pc::TickCount();
  uint64_t out = pc::AudioSamplesOut();
  while (pc::Now() - start < 1'000'000'000) pc::PollTickCount();
  double seconds = double(pc::Now() - start) / 1e9;
  double bios_rate = (pc::TickCount() - bios) / seconds;
  double out_rate = double(pc::AudioSamplesOut() - out) / seconds;
  pc::MachineShutdown();
  // Loose bounds: a busy host may be late with a buffer or two.
  EXPECT_GT(bios_rate, 12.0);
  EXPECT_LT(bios_rate, 30.0);
  EXPECT_GT(out_rate, 0.6 * pc::AudioOutputRate());
  EXPECT_LT(out_rate, 1.6 * pc::AudioOutputRate());
}

}  // namespace
