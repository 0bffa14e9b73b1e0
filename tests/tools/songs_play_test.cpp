// The built songs played by the demo's own sound module, as the demo plays
// them (11,000 Hz, four voices, Sound Blaster): every track sounds, the song
// starts over exactly where its tracks end, and the output never sticks.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "platform/clock.h"
#include "platform/devices/cpu.h"
#include "platform/machine.h"
#include "platform/services/runtime.h"
#include "platform/devices/sb_dsp.h"
#include "sound/devices.h"
#include "sound/mixer.h"
#include "sound/sequencer.h"
#include "sound/song.h"
#include "support/real6.h"
#include "tests/common/test_support.h"
#include "tests/tools/songs_tool_run.h"

namespace {

constexpr int kVoices = 4;

struct Capture {
  std::vector<uint8_t> dac;                  // per tick
  std::array<uint64_t, kVoices> sounding{};  // ticks with a voice playing
  std::array<double, kVoices> square{};      // sum of its level squared
};
Capture* g_capture = nullptr;

void OnTick(int64_t) {
  Capture& c = *g_capture;
  c.dac.push_back(pc::SbDspDac());
  for (int v = 0; v < kVoices; ++v) {
    const sound::Voice& voice = sound::Voices[v];
    if (voice.Remaining == 0) continue;
    uint16_t vol = voice.Volume;
    int b = *voice.DataPos;
    int level = vol >= 31 ? b : sound::VolumeTable[b * sound::kVolumeSteps + vol];
    ++c.sounding[size_t(v)];
    c.square[size_t(v)] += double(level - 128) * (level - 128);
  }
}

class SongPlay : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    pc::MachineConfig cfg;
    cfg.dos_kb = 640;
    test_support::StartHeadlessMachine(cfg);
    sound::SoundModuleInit();
    sound::NewSong(song_);
    sound::LoadSong(song_, std::string(ODEMO_DATA_DIR) + "/" + GetParam());
    sound::InitSoundDevices(sound::kSoundBlaster);
    sound::StartTimer(11000);
    sound::SetVoiceCount(2);
    sound::SpeakerOn();
    sound::SetVoiceCount(2);
    steps_ = sound::SongTrack(song_, 0)->Length;
    for (int i = 1; i < kVoices; ++i) ASSERT_EQ(sound::SongTrack(song_, i)->Length, steps_);
  }
  void TearDown() override {
    pc::SetTickObserver(nullptr);
    g_capture = nullptr;
    if (sound::IsrInstalled) sound::RemoveIsr(0);
    test_support::StopMachine();
  }
  // Starts the song and plays `ticks` ticks.
  void Play(uint64_t ticks) {
    g_capture = &capture_;
    pc::SetTickObserver(OnTick);
    sound::StartSong(song_);
    uint64_t start = pc::TicksRun();
    while (pc::TicksRun() - start < ticks) pc::IdleUntil(pc::Now() + pc::kNsPerSecond / 10);
    pc::SetTickObserver(nullptr);
    capture_.dac.resize(size_t(ticks));
  }
  double TickRate() const { return double(pc::kPitHz) / sound::PitDivisor; }

  sound::Song* song_ = nullptr;
  uint16_t steps_ = 0;
  Capture capture_;
};

TEST_P(SongPlay, LoopsAfterAtLeastNinetySecondsAndEveryTrackSounds) {
  EXPECT_TRUE(song_->LoopSong);
  EXPECT_GE(double(steps_) * song_->Tempo / 11025, 90.0);
  uint64_t per_step = sound::TicksPerStepFor(song_->Tempo, 11000);
  ASSERT_GT(per_step, 0u);
  // A whole pass and ten seconds of the next.
  uint64_t ten_s = uint64_t(10 * TickRate());
  Play(per_step * (steps_ + 1) + ten_s);
  EXPECT_TRUE(sound::SongPlaying);

  // The first step comes after TicksPerStep ticks; the song starts over
  // steps_ steps later and from there plays exactly what it played first.
  size_t first = size_t(per_step), again = size_t(per_step * (steps_ + 1));
  size_t differ = 0;
  for (size_t k = 0; k < ten_s; ++k) differ += capture_.dac[first + k] != capture_.dac[again + k];
  EXPECT_EQ(differ, 0u);

  // Every track plays for much of the time, and none drowns the others.
  double total_ticks = double(capture_.dac.size());
  double rms[kVoices];
  for (int v = 0; v < kVoices; ++v) {
    EXPECT_GT(double(capture_.sounding[size_t(v)]) / total_ticks, 0.3) << "track " << v;
    rms[v] = std::sqrt(capture_.square[size_t(v)] / total_ticks);
    EXPECT_GT(rms[v], 12.0) << "track " << v;
  }
  double loudest = *std::max_element(rms, rms + kVoices);
  double softest = *std::min_element(rms, rms + kVoices);
  EXPECT_LT(loudest / softest, 3.0) << rms[0] << " " << rms[1] << " " << rms[2] << " " << rms[3];
  EXPECT_GT(rms[0], rms[1]) << "the bass drowns the lead";
}

// The drum track (track 3) is more than one bar played over and over: no
// bar of it (both scores have 16-step bars) fills a quarter of the song.
TEST_P(SongPlay, DrumBarsVary) {
  const sound::Track* drums = sound::SongTrack(song_, 3);
  std::map<std::string, int> bars;
  int count = 0;
  for (int b = 0; b + 16 <= drums->Length; b += 16, ++count)
    ++bars[std::string(reinterpret_cast<const char*>(&drums->Events[b]), 16 * sizeof(sound::TrackEvent))];
  int most = 0;
  for (const auto& [bar, n] : bars) most = std::max(most, n);
  EXPECT_LE(most * 4, count) << "one drum bar plays " << most << " times in " << count;
  EXPECT_GE(bars.size() * 4, size_t(count)) << bars.size() << " distinct drum bars in " << count;
}

TEST_P(SongPlay, NeverClipsOrSticks) {
  uint16_t per_step = sound::TicksPerStepFor(song_->Tempo, 11000);
  Play(uint64_t(per_step) * (steps_ + 1));
  const auto& d = capture_.dac;
  size_t start = per_step;  // the first step
  uint8_t lo = 255, hi = 0;
  size_t run = 0, longest = 0;
  for (size_t i = start; i < d.size(); ++i) {
    lo = std::min(lo, d[i]);
    hi = std::max(hi, d[i]);
    run = d[i] == d[i - 1] ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_GT(lo, 0);
  EXPECT_LT(hi, 255);
  EXPECT_GT(hi - lo, 100);  // it uses the range
  EXPECT_LT(double(longest), 0.1 * TickRate()) << "the output held one value for " << longest << " ticks";
  // Every second of the song moves.
  size_t second = size_t(TickRate());
  for (size_t a = start; a + second <= d.size(); a += second) {
    auto [mn, mx] = std::minmax_element(d.begin() + long(a), d.begin() + long(a + second));
    EXPECT_GT(*mx - *mn, 16) << "second " << (a - start) / second;
  }
}

// Each looped tone repeats whole periods of the pitch its tuning promises:
// at a step of 1 the sample sounds 261.63 Hz / Tuning, and that partial is
// strong in the loop.
TEST_P(SongPlay, LoopedSamplesHoldTheirTunedPitch) {
  int looped = 0;
  for (int i = 1; i < sound::kSampleSlots; ++i) {
    const sound::Sample* s = sound::SongSample(song_, i);
    if (!s || s->LoopLength == 0) continue;
    ++looped;
    double tuning = support::Real6::FromBytes(s->Tuning).value().ToDouble();
    double pitch = 261.6256 / tuning;
    size_t n = s->LoopLength;
    const uint8_t* loop = s->Data() + s->Length - n;
    double periods = pitch * double(n) / 11025;
    int k = int(std::lround(periods));
    EXPECT_NEAR(periods, k, 0.01) << "sample " << i;
    auto magnitude = [&](int bin) {
      double re = 0, im = 0;
      for (size_t j = 0; j < n; ++j) {
        double a = 2 * M_PI * bin * double(j) / double(n);
        re += (loop[j] - 128.0) * std::cos(a);
        im += (loop[j] - 128.0) * std::sin(a);
      }
      return std::hypot(re, im);
    };
    double at = magnitude(k), strongest = 0;
    for (int bin = 1; bin <= 3 * k; ++bin) strongest = std::max(strongest, magnitude(bin));
    EXPECT_GT(at, 0.25 * strongest) << "sample " << i;
  }
  EXPECT_GE(looped, 3);
}

INSTANTIATE_TEST_SUITE_P(BuiltSongs, SongPlay, ::testing::Values("AMBER.TUN", "SKYLANCE.TUN"),
                         [](const auto& param_info) {
                           std::string file = param_info.param;
                           return file.substr(0, file.find('.'));
                         });

TEST(SongRender, WritesTheTicksAtTheTrueTickRate) {
  std::string dir = songs_test::TempFolder("render");
  std::string wav = dir + "/out.wav";
  auto r = songs_test::RunTool(ODEMO_DATA_TOOL, {"render", std::string(ODEMO_DATA_DIR) + "/SKYLANCE.TUN",
                                                 wav, "--rate", "16000", "--voices", "8", "--seconds", "3"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  auto b = songs_test::ReadBytes(wav);
  ASSERT_GT(b.size(), 44u);
  uint32_t rate = b[24] | b[25] << 8 | b[26] << 16 | uint32_t(b[27]) << 24;
  uint32_t size = b[40] | b[41] << 8 | b[42] << 16 | uint32_t(b[43]) << 24;
  EXPECT_EQ(rate, 15909u);  // 1,193,181 / 75
  EXPECT_EQ(size, 3 * 15909u);
  // Eight voices: the four tracks play at half the range of four voices.
  uint8_t lo = 255, hi = 0;
  ASSERT_GE(b.size(), 44u + size);
  for (size_t i = 44; i < 44 + size; ++i) lo = std::min(lo, b[i]), hi = std::max(hi, b[i]);
  EXPECT_GE(lo, 64);
  EXPECT_LE(hi, 192);
  EXPECT_GT(hi - lo, 20);
  for (auto bad : std::vector<std::vector<std::string>>{
           {"render", "x.TUN"}, {"render", "a", "b", "--voices", "3"}, {"render", "a", "b", "--rate", "99"}})
    EXPECT_EQ(songs_test::RunTool(ODEMO_DATA_TOOL, bad).exit_code, 2) << bad.back();
  std::filesystem::remove_all(dir);
}

TEST(SongRender, TakesASongUnderAnyPath) {
  // The demo's file names are cut at 79 characters: a longer path once
  // failed to load. Here 300 characters, and a file name of 100.
  std::string dir = songs_test::TempFolder("render-long") + "/" + std::string(120, 'd') + "/" + std::string(120, 'e');
  std::filesystem::create_directories(dir);
  const std::string song = dir + "/" + std::string(96, 's') + ".TUN";
  std::filesystem::copy_file(std::string(ODEMO_DATA_DIR) + "/AMBER.TUN", song);
  auto r = songs_test::RunTool(ODEMO_DATA_TOOL, {"render", song, dir + "/out.wav", "--seconds", "1"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(songs_test::ReadBytes(dir + "/out.wav").size(), 44u + 11048u);  // 1,193,181 / 108 ticks
  std::filesystem::remove_all(songs_test::TempFolder("render-long"));
}

}  // namespace
