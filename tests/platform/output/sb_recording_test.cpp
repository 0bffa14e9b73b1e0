// What a headless machine records of the Sound Blaster's output: sound.wav
// (the tick's values, one a tick at the mixing rate) and heard.wav (what the
// speakers get, resampled and without DC).
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/output/sound_mix.h"
#include "platform/clock.h"
#include "platform/devices/cpu.h"
#include "platform/devices/ports.h"
#include "tests/platform/machine_fixture.h"

namespace {

struct Wav {
  uint32_t rate = 0;
  uint16_t bits = 0;
  std::vector<uint8_t> data;
};

Wav ReadWav(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  Wav w;
  if (b.size() < 44) return w;
  auto u32 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24); };
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "WAVE");
  uint32_t size = u32(40);
  EXPECT_EQ(size + 44 + (size & 1), b.size()) << "sizes finished";
  EXPECT_EQ(u32(4), b.size() - 8);
  w.rate = u32(24);
  w.bits = uint16_t(b[34] | b[35] << 8);
  w.data.assign(b.begin() + 44, b.begin() + 44 + size);
  return w;
}

int g_ticks = 0;
// A 110 Hz square between DAC values 60 and 196 once the tick is at speed.
void SquareTick() {
  ++g_ticks;
  if (g_ticks <= 10) return;
  pc::Out(0x22C, 0x10);
  pc::Out(0x22C, ((g_ticks - 11) / 50) % 2 ? 60 : 196);
}

class SbRecordingTest : public MachineTest {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("odemo-rec-" + std::to_string(getpid())) / "a";
    std::filesystem::remove_all(dir.parent_path());
    pc::MachineConfig cfg;
    cfg.record_dir = dir.string();
    Start(true, cfg);
  }
  void TearDown() override {
    MachineTest::TearDown();
    std::filesystem::remove_all(dir.parent_path());
  }
  std::filesystem::path dir;
};

TEST_F(SbRecordingTest, SoundWavHoldsTheTicksValuesAtTheMixingRate) {
  EXPECT_TRUE(std::filesystem::is_directory(dir)) << "made when missing";
  pc::Out(0x226, 1);
  pc::Out(0x226, 0);
  pc::Out(0x22C, 0xD1);
  pc::Out(0x22C, 0x10);
  pc::Out(0x22C, 99);  // not from a tick: not recorded
  g_ticks = 0;
  pc::SetIntVec(8, &SquareTick);
  pc::Out(0x43, 0x36);
  pc::Out(0x40, 108);
  pc::Out(0x40, 0);
  pc::PauseMs(500);
  int ticks = g_ticks;
  pc::MachineShutdown();

  Wav sound = ReadWav(dir / "sound.wav");
  EXPECT_EQ(sound.rate, 11048u);
  EXPECT_EQ(sound.bits, 8);
  ASSERT_EQ(sound.data.size(), size_t(ticks)) << "one sample a tick; the 18.2 Hz ticks dropped";
  for (int i = 0; i < 10; ++i) EXPECT_EQ(sound.data[size_t(i)], 128) << i;
  EXPECT_EQ(sound.data[10], 196);
  EXPECT_EQ(sound.data[60], 60);
  EXPECT_EQ(sound.data[110], 196);

  Wav heard = ReadWav(dir / "heard.wav");
  EXPECT_EQ(heard.rate, 48000u);
  EXPECT_EQ(heard.bits, 16);
  size_t n = heard.data.size() / 2;
  EXPECT_NEAR(double(n), 0.5 * 48000, 48000 * 0.05) << "the whole run";
  // The last 300 ms: a square of 68 / 128 of the DAC's swing, without DC.
  double sum = 0, sum2 = 0;
  size_t count = 0;
  for (size_t i = n - 14400; i < n; ++i) {
    double v = int16_t(heard.data[2 * i] | heard.data[2 * i + 1] << 8) / 32768.0;
    sum += v;
    sum2 += v * v;
    ++count;
  }
  double mean = sum / double(count), rms = std::sqrt(sum2 / double(count));
  EXPECT_LT(std::fabs(mean), 0.02);
  EXPECT_NEAR(rms, pc::kSoundBlasterGain * 68.0 / 128, 0.05);
}

// What the speakers get of a tick signal: `value` gives the DAC value of
// each tick at 11,048 Hz (divisor 108); the last 300 ms of 800, as -1..1.
std::vector<double> Heard(const std::filesystem::path& dir, uint8_t (*value)(int tick)) {
  static uint8_t (*g_value)(int) = nullptr;
  g_value = value;
  g_ticks = 0;
  pc::Out(0x226, 1);
  pc::Out(0x226, 0);
  pc::Out(0x22C, 0xD1);
  pc::SetIntVec(8, [] {
    pc::Out(0x22C, 0x10);
    pc::Out(0x22C, g_value(g_ticks++));
  });
  pc::Out(0x43, 0x36);
  pc::Out(0x40, 108);
  pc::Out(0x40, 0);
  pc::PauseMs(800);
  pc::MachineShutdown();
  Wav heard = ReadWav(dir / "heard.wav");
  size_t n = heard.data.size() / 2;
  std::vector<double> out;
  for (size_t i = n - 14400; i < n; ++i)
    out.push_back(int16_t(heard.data[2 * i] | heard.data[2 * i + 1] << 8) / 32768.0);
  return out;
}

// The amplitude of the component at `hz` in 48 kHz samples.
double Amplitude(const std::vector<double>& x, double hz) {
  double re = 0, im = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    double ph = 2 * M_PI * hz * double(i) / 48000;
    re += x[i] * std::cos(ph);
    im += x[i] * std::sin(ph);
  }
  return 2 * std::hypot(re, im) / double(x.size());
}

constexpr double kTickHz = 1193182.0 / 108;

TEST_F(SbRecordingTest, HeardWithoutDcAtTheTicksPace) {
  // A square of 100 ticks between 128 and 228: its mean of 178 is DC.
  std::vector<double> x = Heard(dir, [](int t) { return uint8_t(t / 50 % 2 ? 128 : 228); });
  double mean = 0;
  for (double v : x) mean += v / double(x.size());
  EXPECT_LT(std::fabs(mean), 0.01);
  // Its rising edges, timed between samples, come at the tick rate / 100.
  std::vector<double> rises;
  for (size_t i = 1; i < x.size(); ++i)
    if (x[i - 1] < 0 && x[i] >= 0) rises.push_back(double(i) - x[i] / (x[i] - x[i - 1]));
  ASSERT_GE(rises.size(), 30u);
  double hz = 48000 * double(rises.size() - 1) / (rises.back() - rises.front());
  EXPECT_NEAR(hz, kTickHz / 100, kTickHz / 100 * 0.002);
}

TEST_F(SbRecordingTest, HeardWithoutImagesAboveTheTicksNyquist) {
  // 3,000 Hz made of ticks; the image at 11,048 - 3,000 Hz must be stopped.
  std::vector<double> x = Heard(dir, [](int t) {
    return uint8_t(std::lround(128 + 100 * std::sin(2 * M_PI * 3000 * t / kTickHz)));
  });
  double tone = Amplitude(x, 3000), image = Amplitude(x, kTickHz - 3000);
  EXPECT_GT(tone, 0.1);
  EXPECT_LT(image, tone / 100) << tone << " " << image;
}

TEST_F(SbRecordingTest, WithoutReprogrammingTheStandardTicksAreKept) {
  pc::PauseMs(1000);
  pc::MachineShutdown();
  Wav sound = ReadWav(dir / "sound.wav");
  EXPECT_EQ(sound.rate, 18u);
  EXPECT_EQ(sound.data.size(), 18u);
  for (uint8_t v : sound.data) EXPECT_EQ(v, 128);
}

}  // namespace
