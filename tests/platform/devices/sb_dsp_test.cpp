// The emulated Sound Blaster DSP at its ports.
#include "platform/devices/ports.h"
#include "platform/devices/sb_dsp.h"
#include "tests/platform/machine_fixture.h"

namespace {

class SbDspTest : public MachineTest {};

TEST_F(SbDspTest, ResetHandshake) {
  // Nothing to read before a reset.
  EXPECT_EQ(pc::In(0x22E) & 0x80, 0);
  pc::Out(0x226, 1);
  EXPECT_EQ(pc::In(0x22E) & 0x80, 0) << "answers when the pulse ends";
  pc::Out(0x226, 0);
  EXPECT_NE(pc::In(0x22E) & 0x80, 0);
  EXPECT_EQ(pc::In(0x22A), 0xAA);
  EXPECT_EQ(pc::In(0x22E) & 0x80, 0) << "the answer was taken";
  // A 0 without a 1 before it is no reset.
  pc::Out(0x226, 0);
  EXPECT_EQ(pc::In(0x22E) & 0x80, 0);
  EXPECT_EQ(pc::In(0x22C) & 0x80, 0) << "never busy";
}

TEST_F(SbDspTest, DirectOutputAndSpeaker) {
  EXPECT_EQ(pc::SbDspDac(), 128);
  EXPECT_EQ(pc::SbDspLevel(), 0.0f);
  pc::Out(0x22C, 0x10);
  pc::Out(0x22C, 200);
  EXPECT_EQ(pc::SbDspDac(), 200);
  EXPECT_EQ(pc::SbDspLevel(), 0.0f) << "speaker still off";
  pc::Out(0x22C, 0xD1);
  EXPECT_TRUE(pc::SbDspSpeaker());
  EXPECT_FLOAT_EQ(pc::SbDspLevel(), 72.0f / 128);
  // The DAC holds its value; D1h is a command, not data, once 10h's byte came.
  pc::Out(0x22C, 0xD1);
  EXPECT_EQ(pc::SbDspDac(), 200);
  pc::Out(0x22C, 0x10);
  pc::Out(0x22C, 0xD3);  // the data byte of 10h, not "speaker off"
  EXPECT_EQ(pc::SbDspDac(), 0xD3);
  EXPECT_TRUE(pc::SbDspSpeaker());
  pc::Out(0x22C, 0xD3);
  EXPECT_FALSE(pc::SbDspSpeaker());
  // Version 2.01.
  pc::Out(0x22C, 0xE1);
  EXPECT_EQ(pc::In(0x22A), 2);
  EXPECT_EQ(pc::In(0x22A), 1);
}

TEST_F(SbDspTest, OtherPortsAndNoCard) {
  pc::MachineShutdown();
  pc::MachineConfig cfg;
  cfg.sb_port = 0x240;
  Start(true, cfg);
  EXPECT_EQ(pc::SbDspBasePort(), 0x240);
  EXPECT_EQ(pc::In(0x22E), 0xFF) << "nothing at 220h";
  pc::Out(0x246, 1);
  pc::Out(0x246, 0);
  EXPECT_EQ(pc::In(0x24A), 0xAA);
  pc::MachineShutdown();
  cfg.sb_port = -1;
  Start(true, cfg);
  for (uint16_t p = 0x220; p <= 0x28F; ++p) EXPECT_EQ(pc::In(p), 0xFF) << std::hex << p;
}

}  // namespace
