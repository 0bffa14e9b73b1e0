// The AdLib's FM chip: register writes land at the machine time they are
// made, and the demo's set-up leaves a held level that register 40h scales.
#include <cmath>

#include "platform/clock.h"
#include "platform/devices/opl2.h"
#include "platform/devices/ports.h"
#include "tests/platform/machine_fixture.h"

namespace {

class OplTest : public MachineTest {
 protected:
  void Write(uint8_t reg, uint8_t value) {
    pc::Out(0x388, reg);
    pc::Out(0x389, value);
  }
  // Channel 0 as a held level; `wait` decides whether the oscillator runs.
  // `tick_ahead_ms` takes a tick's level during the key-on, at a time that
  // far ahead of the clock (as the sound device runs ticks in real time).
  void StartHeldChannel(bool wait, int tick_ahead_ms = 0) {
    for (auto [r, v] : {std::pair{0x20, 0x21}, {0x60, 0xF0}, {0x80, 0xF0}, {0xC0, 0x01}, {0xE0, 0x00},
                        {0x43, 0x3F}, {0xB0, 0x00}, {0xA0, 0x00}, {0xA0, 0x8F}, {0xB0, 0x2E}})
      Write(uint8_t(r), uint8_t(v));
    if (tick_ahead_ms) pc::Opl2Level(pc::Now() + int64_t(tick_ahead_ms) * 1'000'000);
    if (wait) pc::PauseMs(3);
    Write(0xB0, 0x20);
    Write(0xA0, 0x00);
    if (wait) pc::PauseMs(1);
    Write(0x40, 0x00);
  }
  float LevelAfterMs(int ms) {
    pc::PauseMs(uint32_t(ms));
    return pc::Opl2Level(pc::Now());
  }
};

TEST_F(OplTest, SilentUntilWritten) {
  EXPECT_EQ(pc::Opl2Level(pc::Now() + 1'000'000'000), 0.0f);
  EXPECT_EQ(pc::Opl2SamplesRendered(), 0);
  EXPECT_EQ(pc::In(0x388), 0x06);
}

TEST_F(OplTest, SetUpLeavesAHeldLevelThatRegister40hScales) {
  StartHeldChannel(true);
  float held = LevelAfterMs(10);
  EXPECT_GT(std::fabs(held), 0.05f);
  for (int ms : {5, 50, 200}) EXPECT_FLOAT_EQ(LevelAfterMs(ms), held) << "held, not a tone";
  // More attenuation, a smaller level, step by step.
  float previous = std::fabs(held);
  for (int tl : {4, 16, 32, 63}) {
    Write(0x40, uint8_t(tl));
    float level = std::fabs(LevelAfterMs(5));
    EXPECT_LT(level, previous) << tl;
    previous = level;
  }
  EXPECT_LT(previous, 0.01f);
  // 49,716 samples a second of machine time.
  EXPECT_NEAR(double(pc::Opl2SamplesRendered()), 0.289 * pc::kOplRateHz, 50);
}

TEST_F(OplTest, WritesTakeEffectAtTheirMachineTime) {
  // Without the 3 ms of key-on the oscillator never leaves its start: the
  // level it is held at is next to nothing.
  StartHeldChannel(false);
  EXPECT_LT(std::fabs(LevelAfterMs(10)), 0.02f);
}

TEST_F(OplTest, ATickAheadOfTheClockKeepsTheSetUpsSpacing) {
  StartHeldChannel(true);
  float held = LevelAfterMs(10);
  pc::Opl2Init();
  // A tick 40 ms ahead during the 3 ms key-on must not lengthen it.
  StartHeldChannel(true, 40);
  EXPECT_FLOAT_EQ(LevelAfterMs(10), held);
}

}  // namespace
