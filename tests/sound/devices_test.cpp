// The output devices as port traffic: the Sound Blaster probe, the speaker
// and AdLib set-ups, and what each tick writes.
#include "platform/clock.h"
#include "platform/devices/sb_dsp.h"
#include "platform/devices/speaker.h"
#include "tests/sound/sound_fixture.h"

namespace {

// A DSP that answers a reset at `base`; every other port of the range reads
// FFh, as no card is there.
class FakeCards {
 public:
  // A negative base stands for a machine with no card, because In then answers FFh on each port
  // before it looks at the offset.
  explicit FakeCards(int base) : base_(base) {}
  uint8_t In(uint16_t port) {
    if (base_ < 0 || port < base_ || port > base_ + 15) return 0xFF;
    // Offset 0Eh has bit 7 set only while an answer waits. Reading offset 0Ah takes the AAh and
    // clears the flag, and offset 0Ch reads 0, so a wait for a ready write port ends at once.
    switch (port - base_) {
      case 0x0E: return answer_ ? 0xFF : 0x7F;
      case 0x0A: answer_ = false; return 0xAA;
      case 0x0C: return 0x00;
      default: return 0xFF;
    }
  }
  void Out(uint16_t port, uint8_t value) {
    if (port != base_ + 6) return;
    // A reset counts only as a pair: 1 arms it and the next 0 makes the answer ready. A 0 without
    // a 1 before it does nothing.
    if (value == 1) high_ = true;
    if (value == 0 && high_) answer_ = true, high_ = false;
  }

 private:
  int base_;
  bool high_ = false, answer_ = false;
};

class DevicesTest : public SoundTest {
 protected:
  void WatchCards(FakeCards* cards) {
    // The range spans eight bases of 16 ports each, 220h to 290h. The handlers hold the bare
    // pointer, so the card must outlive the port traffic of the test.
    log.Watch(0x220, 0x29F, [cards](uint16_t p) { return cards->In(p); },
              [cards](uint16_t p, uint8_t v) { cards->Out(p, v); });
  }
  // The ports that got a reset pulse, in order.
  std::vector<uint16_t> ResetPorts() const {
    std::vector<uint16_t> r;
    // Only the write of 1 is counted, so a full pulse of 1 and 0 gives one entry.
    for (const PortOp& op : log.ops)
      if (op.dir == 'o' && (op.port & 0xF) == 6 && op.value == 1) r.push_back(op.port);
    return r;
  }
  PortLog log;
};

TEST_F(DevicesTest, ProbeFindsACardAt240h) {
  FakeCards cards(0x240);
  WatchCards(&cards);
  // Port 00h is watched so that the reads between the two halves of the reset pulse show up in the
  // log.
  log.Watch(0x00, 0x00);
  // Both flags are set against what the test expects: the message needs Quiet off, and SongPlaying
  // must be true for its clearing to show.
  sound::Quiet = false;
  sound::SongPlaying = true;
  sound::InitSoundDevices(sound::kSoundBlaster);
  // 246h stands twice because the card that answered is reset once more after the search; the
  // bases above it are not tried.
  EXPECT_EQ(ResetPorts(), (std::vector<uint16_t>{0x226, 0x236, 0x246, 0x246}));
  EXPECT_EQ(sound::SbBasePort, 0x240);
  EXPECT_EQ(sound::DspWritePort, 0x24C);
  EXPECT_FALSE(sound::SongPlaying) << "a probe stops the sequencer";
  EXPECT_EQ(pc::ConsoleTakeOutput(), "SoundBlaster detected on port 0240h.\n");
  // The reset pulse: 1, five reads of port 00h, 0.
  size_t at = 0;
  while (at < log.ops.size() && log.ops[at].port != 0x246) ++at;
  // The pulse takes seven entries, one write, five reads and one write. The assertion stops the
  // test before the pointer below could run past the log.
  ASSERT_LE(at + 7, log.ops.size());
  const PortOp* pulse = &log.ops[at];
  EXPECT_EQ(pulse[0], (PortOp{'o', 0x246, 1}));
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(pulse[i].port, 0x00);
  EXPECT_EQ(pulse[6], (PortOp{'o', 0x246, 0}));
  // The speaker goes on last: D1h to the write port.
  EXPECT_EQ(log.ops.back(), (PortOp{'o', 0x24C, 0xD1}));
}

TEST_F(DevicesTest, NoCardAnywhere) {
  FakeCards none(-1);
  WatchCards(&none);
  // The failed search ends the program, so the call runs inside ExitCodeOf, which hands back the
  // exit code and lets the checks below go on.
  int code = ExitCodeOf([] { sound::InitSoundDevices(sound::kSoundBlaster); });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(ResetPorts(), (std::vector<uint16_t>{0x226, 0x236, 0x246, 0x256, 0x266, 0x276, 0x286, 0x296}));
  // Each probe reads the data port 1000 times before it gives up.
  EXPECT_EQ(log.On(0x22A).size(), 1000u);
  EXPECT_EQ(pc::ConsoleTakeOutput(),
            "Quillmoth Wavekeeper Error:\nErrorNum: 2 = Sound Card Initialization Error "
            "(SoundBlaster not found)\n");
}

TEST_F(DevicesTest, AnAnswerOnTheThousandthReadComesTooLate) {
  for (int answer_at : {999, 1000}) {
    int reads = 0;
    log.Watch(0x220, 0x22F, [&reads, answer_at](uint16_t p) {
      // The status port reports data on each read, so the number of reads of 22Ah alone decides
      // the outcome.
      if (p == 0x22E) return uint8_t(0xFF);
      if (p == 0x22A) return uint8_t(++reads == answer_at ? 0xAA : 0x00);
      return uint8_t(0xFF);
    });
    sound::SbBasePort = 0x220;
    // The probe reads up to 1000 times but takes the answer only if it came sooner. With 999 it
    // succeeds after 999 reads; with 1000 it has read the AAh and still fails.
    EXPECT_EQ(sound::ProbeSoundBlaster(), answer_at < 1000) << answer_at;
    EXPECT_EQ(reads, answer_at);
  }
}

TEST_F(DevicesTest, ProbeFindsTheMachinesCard) {
  // The fixture's machine is already running, so it is shut down before another one starts with
  // its own configuration.
  pc::MachineShutdown();
  pc::MachineConfig cfg;
  cfg.sb_port = 0x240;
  Start(cfg);
  sound::InitSoundDevices(sound::kSoundBlaster);
  EXPECT_EQ(sound::SbBasePort, 0x240);
  EXPECT_TRUE(pc::SbDspSpeaker());
  // And a machine without one.
  pc::MachineShutdown();
  cfg.sb_port = -1;
  Start(cfg);
  EXPECT_EQ(ExitCodeOf([] { sound::InitSoundDevices(sound::kSoundBlaster); }), 255);
}

TEST_F(DevicesTest, DspWaitsGiveUp) {
  // A write port that reports busy for ever: nothing is written, nothing hangs.
  log.Watch(0x22C, 0x22C, [](uint16_t) { return uint8_t(0x80); });
  // The flag is set directly, without InitSoundDevices, so the log holds no reset or probe
  // traffic.
  sound::DeviceFlags = sound::kSoundBlaster;
  sound::DspWrite(0xD1);
  sound::OutputToDevices(200);
  EXPECT_TRUE(log.Written(0x22C).empty());
  // DspWrite and the tick have separate limits. A full output polls before the command and again
  // before the value, yet only one tick limit is counted here, so a busy port does not cost a
  // second full wait.
  EXPECT_EQ(log.On(0x22C).size(), size_t(sound::kDspWaitReads + sound::kTickDspWaitReads));
  // Nothing is written to a card that is not selected.
  sound::DeviceFlags = sound::kAdlib;
  sound::SpeakerOn();
  // The count is unchanged from the check above, so SpeakerOn does not even poll the port when the
  // card is not selected.
  EXPECT_EQ(log.On(0x22C).size(), size_t(sound::kDspWaitReads + sound::kTickDspWaitReads));
}

TEST_F(DevicesTest, SpeakerSetUpAndOutput) {
  // Each read gives 20h whatever was written before, so the later 20h in the expected list is the
  // read value with bits 0 and 1 cleared, not the 23h written earlier.
  log.Watch(0x61, 0x61, [](uint16_t) { return uint8_t(0x20); });
  log.Watch(0x42, 0x43);
  sound::InitSoundDevices(sound::kPcSpeaker);
  // B6h puts timer channel 2 in mode 3 with the low byte first, so 25h and 00h load the divisor
  // 37.
  EXPECT_EQ(log.ops, (std::vector<PortOp>{{'i', 0x61, 0x20},
                                          {'o', 0x61, 0x23},
                                          {'o', 0x43, 0xB6},
                                          {'o', 0x42, 0x25},
                                          {'o', 0x42, 0x00},
                                          {'i', 0x61, 0x20},
                                          {'o', 0x61, 0x20}}));
  // Speaker data takes bit 7 of the value; the gate stays off.
  log.ops.clear();
  sound::OutputToDevices(128);
  sound::OutputToDevices(127);
  sound::OutputToDevices(255);
  sound::OutputToDevices(0);
  // Bit 7 of the sample becomes bit 1 of the port: 128 gives 20h + 2 = 22h and 127 gives 20h. The
  // other bits come from the read.
  EXPECT_EQ(log.Written(0x61), (std::vector<uint8_t>{0x22, 0x20, 0x22, 0x20}));
  // With the gate already on, the channel's mode is left alone.
  log.ops.clear();
  log.Watch(0x61, 0x61, [](uint16_t) { return uint8_t(0x01); });
  sound::InitSoundDevices(sound::kPcSpeaker);
  EXPECT_TRUE(log.Written(0x43).empty());
  // The divisor is loaded again even though the mode byte was skipped.
  EXPECT_EQ(log.Written(0x42), (std::vector<uint8_t>{0x25, 0x00}));
}

TEST_F(DevicesTest, SpeakerOnTheMachine) {
  sound::InitSoundDevices(sound::kPcSpeaker);
  EXPECT_EQ(pc::PitDivisor(2), 37u);
  EXPECT_EQ(pc::PitMode(2), 3);
  EXPECT_EQ(pc::Port61() & 3, 0);
  sound::OutputToDevices(200);
  // Only the data bit is set and the gate bit stays 0, so the level checked below follows bit 7 of
  // each value.
  EXPECT_EQ(pc::Port61() & 3, 2);
  EXPECT_EQ(pc::SpeakerLevel(pc::Now(), 11000), 1.0f);
  sound::OutputToDevices(100);
  EXPECT_EQ(pc::SpeakerLevel(pc::Now(), 11000), 0.0f);
}

TEST_F(DevicesTest, AdlibSetUpOrderAndOutput) {
  log.Watch(0x388, 0x389, [](uint16_t) { return uint8_t(0x06); });
  int64_t start = pc::Now();
  sound::InitSoundDevices(sound::kAdlib);
  // The clock counts nanoseconds, so the two waits together make 4,000,000.
  EXPECT_GE(pc::Now() - start, 4'000'000) << "the 3 ms and 1 ms waits";
  // Register, 4 status reads, value, 23 status reads.
  const std::vector<std::pair<uint8_t, uint8_t>> expected = {
      {0x20, 0x21}, {0x60, 0xF0}, {0x80, 0xF0}, {0xC0, 0x01}, {0xE0, 0x00}, {0x43, 0x3F}, {0xB0, 0x00},
      {0xA0, 0x00}, {0xA0, 0x8F}, {0xB0, 0x2E}, {0xB0, 0x20}, {0xA0, 0x00}, {0x40, 0x00}};
  // A register write takes 1 + 4 + 1 + 23 = 29 port operations, and 13 pairs make 377. The exact
  // count lets the loop below step through the log in blocks of 29.
  ASSERT_EQ(log.ops.size(), expected.size() * 29);
  for (size_t i = 0; i < expected.size(); ++i) {
    const PortOp* w = &log.ops[i * 29];
    EXPECT_EQ(w[0], (PortOp{'o', 0x388, expected[i].first})) << i;
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(w[k], (PortOp{'i', 0x388, 0x06}));
    EXPECT_EQ(w[5], (PortOp{'o', 0x389, expected[i].second})) << i;
    for (int k = 6; k < 29; ++k) EXPECT_EQ(w[k], (PortOp{'i', 0x388, 0x06}));
  }
  // Each tick writes the top six bits, to the data port only.
  log.ops.clear();
  sound::OutputToDevices(255);
  sound::OutputToDevices(3);
  sound::OutputToDevices(128);
  // The values are shifted right by two: 255 gives 63, 3 gives 0 and 128 gives 32. No register is
  // selected here, so a tick relies on the set-up having ended with 40h selected.
  EXPECT_EQ(log.ops, (std::vector<PortOp>{{'o', 0x389, 63}, {'o', 0x389, 0}, {'o', 0x389, 32}}));
}

TEST_F(DevicesTest, SpeakerAndAdlibTogether) {
  log.Watch(0x388, 0x389);
  log.Watch(0x61, 0x61, [](uint16_t) { return uint8_t(0x00); });
  log.Watch(0x42, 0x43);
  sound::InitSoundDevices(sound::kAdlib | sound::kPcSpeaker);
  size_t first_adlib = 0;
  while (log.ops[first_adlib].port != 0x388) ++first_adlib;
  for (size_t i = 0; i < first_adlib; ++i) EXPECT_NE(log.ops[i].port, 0x389);
  for (size_t i = first_adlib; i < log.ops.size(); ++i) EXPECT_NE(log.ops[i].port, 0x61) << "speaker first";
  log.ops.clear();
  sound::OutputToDevices(200);
  // The speaker is written before the AdLib. 200 has bit 7 set, giving 02h on port 61h, and 200 /
  // 4 = 50 goes to the data port.
  EXPECT_EQ(log.ops, (std::vector<PortOp>{{'i', 0x61, 0x00}, {'o', 0x61, 0x02}, {'o', 0x389, 50}}));
}

TEST_F(DevicesTest, SoundBlasterTickOutput) {
  log.Watch(0x22C, 0x22C, [](uint16_t) { return uint8_t(0x00); });
  sound::DeviceFlags = sound::kSoundBlaster;
  sound::OutputToDevices(77);
  // The port is polled before each of the two bytes, first the command 10h and then the sample
  // value.
  EXPECT_EQ(log.ops, (std::vector<PortOp>{{'i', 0x22C, 0x00}, {'o', 0x22C, 0x10}, {'i', 0x22C, 0x00},
                                          {'o', 0x22C, 77}}));
}

TEST_F(DevicesTest, HexWord) {
  EXPECT_EQ(sound::HexWord(0x220), "0220");
  EXPECT_EQ(sound::HexWord(0xBEEF), "BEEF");
  EXPECT_EQ(sound::HexWord(0), "0000");
}

}  // namespace
