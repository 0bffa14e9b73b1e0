// The show in real time, as a user runs it in a window (SDL's offscreen video
// driver, asked for by name) with SDL's disk audio driver, which writes what
// the device got to a file. Checked against the headless run of the same
// options: the frames come at the same rate and spacing, the machine's clock
// keeps the host's, and the device's stream is continuous and in tempo.
// Rates and continuity only, with room for a loaded machine; no speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/devices/opl2.h"
#include "platform/clock.h"
#include "platform/host/png_writer.h"
#include "platform/machine.h"
#include "tests/program/run_odemo.h"
#include "sound/devices.h"
#include "sound/mixer.h"

using testing_odemo::MakeRunFolder;
using testing_odemo::RunOdemo;

namespace {

namespace fs = std::filesystem;

constexpr double kRetraceMs = 1000.0 / 70;
constexpr int kRate = 48000;

std::string ReadText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// "name: value ..." lines.
std::map<std::string, std::string> ReadLog(const fs::path& p) {
  std::map<std::string, std::string> m;
  std::istringstream in(ReadText(p));
  for (std::string line; std::getline(in, line);) {
    size_t colon = line.find(':');
    if (colon != std::string::npos) m[line.substr(0, colon)] = line.substr(colon + 1);
  }
  return m;
}
double Number(const std::map<std::string, std::string>& log, const std::string& key) {
  auto it = log.find(key);
  return it == log.end() ? NAN : std::atof(it->second.c_str());
}

std::vector<int64_t> FrameTimesMs(const fs::path& rec) {
  std::vector<int64_t> t;
  std::istringstream in(ReadText(rec / "frames.txt"));
  std::string name;
  int64_t ms;
  while (in >> name >> ms) t.push_back(ms);
  return t;
}

std::vector<float> ReadFloats(const fs::path& p) {
  std::string b = ReadText(p);
  std::vector<float> x(b.size() / sizeof(float));
  if (!x.empty()) std::memcpy(x.data(), b.data(), x.size() * sizeof(float));
  return x;
}

std::vector<float> ReadWav16(const fs::path& p) {
  std::string b = ReadText(p);
  std::vector<float> x;
  for (size_t i = 44; i + 1 < b.size(); i += 2)
    x.push_back(float(int16_t(uint8_t(b[i]) | uint8_t(b[i + 1]) << 8)) / 32768.0f);
  return x;
}

struct ShowRun {
  int exit_code = -1;
  std::string err;
  std::vector<int64_t> frames;
  std::map<std::string, std::string> log;
  std::vector<float> device;  // what the audio device got
  std::vector<float> heard;   // heard.wav
  // The recorded frame a screenshot (F12) shows, by its time; -1: none is
  // the same, -2: no screenshot.
  int64_t shot_frame_ms = -2;
};

// The recorded frame that `shot` (a screenshot) equals, latest first.
int64_t FrameShown(const fs::path& rec, const fs::path& shot) {
  int w = 0, h = 0;
  std::vector<uint8_t> want, got;
  if (!pc::ReadPng(shot.string(), &w, &h, &want)) return -1;
  std::istringstream in(ReadText(rec / "frames.txt"));
  std::vector<std::pair<std::string, int64_t>> frames;
  std::string name;
  int64_t ms;
  while (in >> name >> ms) frames.emplace_back(name, ms);
  for (auto f = frames.rbegin(); f != frames.rend(); ++f)
    if (pc::ReadPng((rec / f->first).string(), &w, &h, &got) && got == want) return f->second;
  return -1;
}

ShowRun RunShow(const std::string& name, std::vector<std::string> args, bool real_time) {
  std::string dir = MakeRunFolder(name);
  if (real_time) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (fs::path(dir) / "disk.raw").c_str(), 1);
    setenv("XDG_PICTURES_DIR", dir.c_str(), 1);  // screenshots
  } else {
    args.push_back("--headless");
  }
  args.insert(args.end(), {"--record", "rec"});
  testing_odemo::RunResult r = RunOdemo(args, dir);
  for (const char* v : {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "XDG_PICTURES_DIR"}) unsetenv(v);
  ShowRun run;
  run.exit_code = r.exit_code;
  run.err = r.err;
  fs::path rec = fs::path(dir) / "rec";
  run.frames = FrameTimesMs(rec);
  run.log = ReadLog(rec / "realtime.txt");
  run.device = ReadFloats(fs::path(dir) / "disk.raw");
  run.heard = ReadWav16(rec / "heard.wav");
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(dir) / "odemo", ec)) {
    const std::string file = e.path().filename().string();
    if (file.size() > 4 && file.find("-4x3") == std::string::npos) run.shot_frame_ms = FrameShown(rec, e.path());
  }
  fs::remove_all(dir);
  return run;
}

// Frame intervals in retraces over [from, to) ms of machine time.
std::map<int, int> Intervals(const std::vector<int64_t>& t, int64_t from, int64_t to) {
  std::map<int, int> h;
  for (size_t i = 1; i < t.size(); ++i)
    if (t[i - 1] >= from && t[i] < to) ++h[int(std::lround(double(t[i] - t[i - 1]) / kRetraceMs))];
  return h;
}

size_t FirstSound(const std::vector<float>& x) {
  for (size_t i = 0; i < x.size(); ++i)
    if (std::fabs(x[i]) > 0.01f) return i;
  return x.size();
}

// The longest run of equal samples in [from, to).
size_t LongestHeld(const std::vector<float>& x, size_t from, size_t to) {
  size_t best = 0, run = 0;
  for (size_t i = from + 1; i < to && i < x.size(); ++i) {
    run = x[i] == x[i - 1] ? run + 1 : 0;
    best = std::max(best, run + 1);
  }
  return best;
}

// The loudness envelope in hops of 10 ms.
std::vector<float> Envelope(const std::vector<float>& x, size_t from, double hop) {
  std::vector<float> e;
  for (double at = double(from); at + hop < double(x.size()); at += hop) {
    float m = 0;
    for (size_t i = size_t(at); i < size_t(at + hop); ++i) m = std::max(m, std::fabs(x[i]));
    e.push_back(m);
  }
  return e;
}

// Where `b`'s stretch at `at` best matches `a`, in hops (searched +-search).
int BestLag(const std::vector<float>& a, const std::vector<float>& b, int at, int window, int search) {
  double best = -2;
  int lag = 0;
  for (int l = -search; l <= search; ++l) {
    if (at + l < 0 || size_t(at + l + window) > a.size() || size_t(at + window) > b.size()) continue;
    double ma = 0, mb = 0;
    for (int i = 0; i < window; ++i) ma += a[at + l + i], mb += b[at + i];
    ma /= window, mb /= window;
    double ab = 0, aa = 0, bb = 0;
    for (int i = 0; i < window; ++i) {
      double x = a[at + l + i] - ma, y = b[at + i] - mb;
      ab += x * y, aa += x * x, bb += y * y;
    }
    double c = ab / std::sqrt(aa * bb + 1e-12);
    if (c > best) best = c, lag = l;
  }
  return lag;
}

class RealTimeShow : public ::testing::TestWithParam<int> {};

TEST_P(RealTimeShow, KeepsTheHostClockAndPlaysOnWithoutAGap) {
  const int buffer_ms = GetParam();
  const std::vector<std::string> args = {"/D1", "/M4", "/P1", "--keys", "7:!"};
  std::vector<std::string> real_args = args;
  real_args.insert(real_args.end(), {"--audio-buffer", std::to_string(buffer_ms), "--keys", "5:F12"});
  ShowRun real = RunShow("realtime-" + std::to_string(buffer_ms), real_args, true);
  ASSERT_EQ(real.exit_code, 0) << real.err;
  if (!real.log.count("device rate")) GTEST_SKIP() << "SDL has no disk audio driver here";
  ShowRun headless = RunShow("realtime-headless", args, false);
  ASSERT_EQ(headless.exit_code, 0) << headless.err;

  // The machine's clock is the host's.
  double host = Number(real.log, "host time"), machine = Number(real.log, "machine time");
  EXPECT_NEAR(machine, host, 0.1);
  // BIOS ticks at 18.21 Hz before the mixer's timer, 18.29 with it.
  EXPECT_NEAR(Number(real.log, "BIOS ticks") / host, 18.25, 0.25);

  // One frame per BIOS tick, spaced as headless: 3 or 4 retraces.
  const int64_t from = 2000, to = 6000;
  std::map<int, int> real_iv = Intervals(real.frames, from, to), hl_iv = Intervals(headless.frames, from, to);
  int real_n = 0, hl_n = 0, other = 0;
  for (auto [k, n] : real_iv) real_n += n, other += (k == 3 || k == 4) ? 0 : n;
  for (auto [k, n] : hl_iv) hl_n += n;
  EXPECT_NEAR(real_n, hl_n, 2);
  // A late host wake on a loaded machine can move a frame by a retrace now
  // and then; 4 of about 76 is well under the 9% the audio-driven clock gave.
  EXPECT_LE(other, 4) << "frames 2 or 5 retraces apart";
  EXPECT_NEAR(double(real_iv[4]) / real_n, double(hl_iv[4]) / hl_n, 0.1);

  // What the device got: the music without a gap from its start to the
  // quit (a held run longer than a few samples is the queue running dry).
  EXPECT_EQ(Number(real.log, "underruns"), 0);
  // The rate control keeps the queue at its target fill.
  std::string fill = real.log["queue fill"];  // "target T, mean M samples"
  double target = std::atof(fill.c_str() + fill.find("target") + 6);
  double mean = std::atof(fill.c_str() + fill.find("mean") + 4);
  EXPECT_NEAR(mean, target, 0.25 * target) << fill;
  const size_t start = FirstSound(real.device);
  ASSERT_LT(start + 3 * kRate, real.device.size());
  EXPECT_LT(LongestHeld(real.device, start, real.device.size() - kRate), 32u);

  // The window shows each frame as late as its sound is heard (the queue's
  // fill and, as SDL does not tell the device's latency, one device buffer),
  // each at its time: never more than half a retrace early (a wake of the
  // program's that near), hardly any skipped, late only by a late wake.
  std::string held = real.log["frames held"];
  auto field = [&held](const char* name) {
    const size_t at = held.find(name);
    return at == std::string::npos ? NAN : std::atof(held.c_str() + at + std::strlen(name));
  };
  EXPECT_NEAR(field("delay"), target * 1000 / kRate + buffer_ms, 0.25 * target * 1000 / kRate) << held << "; " << fill;
  const double shown = field("shown");
  EXPECT_GE(shown, 60) << held;
  EXPECT_LE(field("skipped"), 0.1 * shown) << held;
  EXPECT_LE(std::abs(field("mean")), 10) << held;
  EXPECT_GE(field("earliest"), -kRetraceMs / 2 - 0.5) << held;
  EXPECT_LE(field("latest"), 50) << held;
  // A screenshot at 5 s shows the frame taken that much before, whole.
  ASSERT_NE(real.shot_frame_ms, -2) << "no screenshot";
  ASSERT_NE(real.shot_frame_ms, -1) << "the screenshot is no frame taken";
  EXPECT_NEAR(double(real.shot_frame_ms), 5000 - field("delay"), 150) << held;

  // In tempo: heard.wav, the sound on the machine's clock as it went to the
  // device's queue, against headless: the same notes 3 s apart.
  std::vector<float> a = Envelope(real.heard, FirstSound(real.heard), kRate / 100.0);
  std::vector<float> b = Envelope(headless.heard, FirstSound(headless.heard), kRate / 100.0);
  int l1 = BestLag(a, b, 150, 100, 20), l2 = BestLag(a, b, 450, 100, 20);
  EXPECT_LE(std::abs(l2 - l1), 1) << "drift of " << (l2 - l1) * 10 << " ms in 3 s";
}

// The default device buffer, a smaller one, and one above the 170 ms where
// the device's own buffer stops growing.
INSTANTIATE_TEST_SUITE_P(Buffers, RealTimeShow, ::testing::Values(10, 50, 300));

// The AdLib's set-up waits 3 ms with its oscillator running: the level it
// holds after depends on that wait being exactly 3 ms of machine time, on
// every start, however late the host wakes the program.
TEST(RealTimeAdlib, HoldsTheHeadlessLevelOnEveryStart) {
  pc::MachineConfig cfg;
  cfg.headless = true;
  pc::MachineInit(cfg);
  sound::SoundModuleInit();
  sound::InitSoundDevices(sound::kAdlib);
  pc::IdleUntil(pc::Now() + 200'000'000);
  const float headless = pc::Opl2HeldLevel();
  pc::MachineShutdown();
  ASSERT_GT(std::fabs(headless), 0.05f);
  for (int start = 0; start < 3; ++start) {
    ShowRun real = RunShow("realtime-adlib", {"/D2", "/M4", "/P1", "--keys", "1:!"}, true);
    ASSERT_EQ(real.exit_code, 0) << real.err;
    double level = Number(real.log, "AdLib held level");
    EXPECT_GT(level * headless, 0) << "start " << start << ": " << level;
    EXPECT_NEAR(20 * std::log10(std::fabs(level / headless)), 0, 0.1) << "start " << start;
  }
}

}  // namespace
