// The held-channel model of the FM chip against adplug's full emulator, run
// side by side and compared on every output sample: the AdLib set-up at many
// spacings with every total level, tones with every waveform and envelope,
// and the hand-over to the full emulator when a write leaves the model.
#include "platform/devices/opl_held.h"

#include <adplug/nemuopl.h>
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <vector>

namespace {

class SideBySide {
 public:
  SideBySide() { full_.init(); }
  void Write(int reg, int value) {
    chip_.Write(reg, value);
    full_.write(reg, value);
  }
  // Renders n samples on both and tells whether they agree.
  ::testing::AssertionResult Render(int n) {
    std::vector<short> a(2 * size_t(n)), b(2 * size_t(n));
    chip_.Render(a.data(), n);
    full_.update(b.data(), n);
    for (size_t i = 0; i < a.size(); ++i, ++at_)
      if (a[i] != b[i])
        return ::testing::AssertionFailure()
               << "output " << at_ / 2 << (at_ % 2 ? " right" : " left") << ": model " << a[i]
               << ", emulator " << b[i];
    return ::testing::AssertionSuccess();
  }
  bool Full() const { return chip_.Full(); }

 private:
  pc::HeldChannelChip chip_;
  CNemuopl full_{pc::kOplRateHz};
  size_t at_ = 0;
};

// The AdLib set-up: the key-on, `wait1` samples, the oscillator stopped,
// `wait2` samples, operator 0 at full level.
void AdlibSetUp(SideBySide& c, int wait1, int wait2) {
  for (auto [r, v] : {std::pair{0x20, 0x21}, {0x60, 0xF0}, {0x80, 0xF0}, {0xC0, 0x01}, {0xE0, 0x00},
                      {0x43, 0x3F}, {0xB0, 0x00}, {0xA0, 0x00}, {0xA0, 0x8F}, {0xB0, 0x2E}})
    c.Write(r, v);
  EXPECT_TRUE(c.Render(wait1));
  c.Write(0xB0, 0x20);
  c.Write(0xA0, 0x00);
  EXPECT_TRUE(c.Render(wait2));
  c.Write(0x40, 0x00);
}

TEST(HeldChannel, TheSetUpAndEveryTotalLevelSoundAsOnTheFullEmulator) {
  // 149 and 50 samples are the set-up's 3 ms and 1 ms; the others stop the
  // oscillator at other phases, or while writes still wait in the buffer.
  for (int wait1 : {149, 0, 1, 2, 3, 17, 100, 148, 150, 151, 311, 997})
    for (int wait2 : {50, 0, 1, 3, 49, 51}) {
      SCOPED_TRACE(::testing::Message() << "waits " << wait1 << ", " << wait2);
      SideBySide c;
      AdlibSetUp(c, wait1, wait2);
      ASSERT_TRUE(c.Render(60));
      // Every level up and down, one to six samples apart (closer than the
      // buffer's two samples too), then a level per tick at 4 to 16 kHz.
      for (int tl = 0; tl < 64; ++tl) {
        c.Write(0x40, tl);
        ASSERT_TRUE(c.Render(1 + tl % 6));
      }
      for (int tl = 63; tl >= 0; --tl) {
        c.Write(0x40, tl);
        ASSERT_TRUE(c.Render(tl % 3));
      }
      std::mt19937 rng(unsigned(wait1 * 100 + wait2));
      for (int i = 0; i < 2000; ++i) {
        c.Write(0x40, int(rng() % 64));
        ASSERT_TRUE(c.Render(3 + int(rng() % 10)));
      }
      EXPECT_FALSE(c.Full()) << "the set-up and the levels stay on the model";
    }
}

// Random writes to channel 0 that the model takes: every waveform, both
// connections, keys, envelopes of every rate, frequencies and levels.
void RandomChannelWrite(SideBySide& c, std::mt19937& rng) {
  static const int kRegs[] = {0x20, 0x23, 0x40, 0x43, 0x60, 0x63, 0x80, 0x83,
                              0xE0, 0xE3, 0xA0, 0xB0, 0xC0, 0x01, 0x08};
  int reg = kRegs[rng() % (sizeof kRegs / sizeof kRegs[0])];
  int value = int(rng() % 256);
  if (reg == 0x20 || reg == 0x23) value &= 0x3F;
  if (reg == 0xC0) value &= 0xF1;
  if (reg == 0x08) value &= 0xBF;
  c.Write(reg, value);
}

TEST(HeldChannel, TonesAndEnvelopesOfChannel0SoundAsOnTheFullEmulator) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    SideBySide c;
    std::mt19937 rng(seed);
    for (int i = 0; i < 2000; ++i) {
      RandomChannelWrite(c, rng);
      ASSERT_TRUE(c.Render(int(rng() % 4 == 0 ? rng() % 2000 : rng() % 8)));
    }
    EXPECT_FALSE(c.Full());
  }
}

// With the oscillator stopped (frequency 0) the output holds wherever the
// envelope does, so the model's test for a held step decides every sample.
// Each round gives both operators an envelope (rates and sustain levels
// drawn often at 0, where a stage ends without its level moving), keys the
// tone on at some frequency, stops it at some phase, and lets the envelope
// run its stages there, with a key-off on the way.
TEST(HeldChannel, AStoppedOscillatorWhoseEnvelopeMovesSoundsAsOnTheFullEmulator) {
  static const int kRates[] = {0, 0, 0, 1, 4, 8, 15};
  static const int kLevels[] = {0, 0, 3, 15};
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    SideBySide c;
    std::mt19937 rng(seed);
    auto rate = [&] { return kRates[rng() % std::size(kRates)]; };
    for (int round = 0; round < 300; ++round) {
      for (int op : {0, 3}) {
        c.Write(0x20 + op, int(rng() % 64));  // envelope type, scaling, multiple
        c.Write(0x40 + op, int(rng() % 256) & 0xCF);  // any scaling, a level loud enough to hear
        c.Write(0x60 + op, rate() << 4 | rate());
        c.Write(0x80 + op, kLevels[rng() % std::size(kLevels)] << 4 | rate());
        c.Write(0xE0 + op, int(rng() % 4));
      }
      c.Write(0xC0, int(rng() % 2));
      const int block = int(rng() % 8) << 2;
      c.Write(0xA0, int(rng() % 256));
      c.Write(0xB0, 0x20 | block | int(rng() % 4));
      ASSERT_TRUE(c.Render(int(rng() % 60)));
      c.Write(0xA0, 0x00);
      c.Write(0xB0, 0x20 | block);
      ASSERT_TRUE(c.Render(int(rng() % 6000)));
      c.Write(0xB0, block);
      ASSERT_TRUE(c.Render(int(rng() % 6000)));
    }
    EXPECT_FALSE(c.Full());
  }
}

TEST(HeldChannel, AWriteTheModelDoesNotTakeHandsOverToTheFullEmulator) {
  // Another channel, tremolo, vibrato, feedback, rhythm, note select.
  for (auto [reg, value] : {std::pair{0xA1, 0x40}, {0x20, 0x81}, {0x23, 0x61}, {0xC0, 0x0F},
                            {0xBD, 0x3F}, {0x08, 0x40}, {0x21, 0x01}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << "register " << reg << " = " << value);
    SideBySide c;
    AdlibSetUp(c, 149, 50);
    std::mt19937 rng(unsigned(reg * 256 + value));
    for (int i = 0; i < 300; ++i) {
      RandomChannelWrite(c, rng);
      ASSERT_TRUE(c.Render(int(rng() % 40)));
    }
    // Writes still waiting in the buffer go over too.
    c.Write(0x40, 0x10);
    c.Write(reg, value);
    EXPECT_TRUE(c.Full());
    ASSERT_TRUE(c.Render(5000));
    // From here on anything at all.
    for (int i = 0; i < 2000; ++i) {
      c.Write(int(rng() % 256), int(rng() % 256));
      ASSERT_TRUE(c.Render(int(rng() % 30)));
    }
  }
}

}  // namespace
