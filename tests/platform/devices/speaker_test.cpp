// Port 61h and the PC speaker's cone.
#include "platform/clock.h"
#include "platform/devices/cpu.h"
#include "platform/devices/ports.h"
#include "platform/devices/speaker.h"
#include "tests/platform/machine_fixture.h"

namespace {

class SpeakerTest : public MachineTest {};

TEST_F(SpeakerTest, ConeFollowsTheDataBitWithTheGateOff) {
  EXPECT_EQ(pc::SpeakerLevel(pc::Now(), 11000), 0.0f);
  pc::Out(0x61, 0x02);
  EXPECT_EQ(pc::SpeakerLevel(pc::Now(), 11000), 1.0f);
  EXPECT_EQ(pc::In(0x61), 0x22) << "bits 0..3 as written, timer 2 output high";
  pc::Out(0x61, 0xF0);
  EXPECT_EQ(pc::SpeakerLevel(pc::Now(), 11000), 0.0f);
  EXPECT_EQ(pc::Port61(), 0x00);
}

TEST_F(SpeakerTest, GatedSquareWave) {
  // Channel 2 at 1,193,181 / 37 (32 kHz): too fast to follow, its mean.
  pc::Out(0x43, 0xB6);
  pc::Out(0x42, 37);
  pc::Out(0x42, 0);
  pc::Out(0x61, 0x03);
  EXPECT_EQ(pc::SpeakerLevel(pc::Now(), 11000), 0.5f);
  // At 1,193,181 / 11932 (100 Hz) the cone goes out and in every 5 ms.
  pc::Out(0x42, uint8_t(11932 & 0xFF));
  pc::Out(0x42, uint8_t(11932 >> 8));
  pc::Out(0x61, 0x00);
  pc::Out(0x61, 0x03);
  int64_t t0 = pc::Now();
  EXPECT_EQ(pc::SpeakerLevel(t0 + 1'000'000, 11000), 1.0f);
  EXPECT_EQ(pc::SpeakerLevel(t0 + 6'000'000, 11000), 0.0f);
  EXPECT_EQ(pc::SpeakerLevel(t0 + 11'000'000, 11000), 1.0f);
  // The data bit still gates it.
  pc::Out(0x61, 0x01);
  EXPECT_EQ(pc::SpeakerLevel(t0 + 1'000'000, 11000), 0.0f);
}

}  // namespace
