// The show in real time, as a user runs it in a window (SDL's offscreen video
// driver, asked for by name) with SDL's disk audio driver, which writes what
// the device got to a file. Checked against the headless run of the same
// options and keys: the same frames at the same machine times and the same
// sound, the machine's clock keeping the host's, and the device's stream
// continuous. Continuity and timing with room for a loaded machine; no speed.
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
#include "platform/devices/vga.h"
#include "platform/clock.h"
#include "platform/host/png_writer.h"
#include "platform/machine.h"
#include "tests/common/sha256.h"
#include "tests/common/xvfb.h"
#include "tests/program/run_odemo.h"
#include "sound/devices.h"
#include "sound/mixer.h"

using testing_odemo::MakeRunFolder;
using testing_odemo::RunOdemo;

namespace {

namespace fs = std::filesystem;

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

std::vector<float> ReadFloats(const fs::path& p) {
  std::string b = ReadText(p);
  std::vector<float> x(b.size() / sizeof(float));
  if (!x.empty()) std::memcpy(x.data(), b.data(), x.size() * sizeof(float));
  return x;
}

// Digests of what a --record run showed and played: every frame's PNG in
// frames.txt order, frames.txt, sound.wav.
std::string RecordingDigest(const fs::path& rec) {
  std::string frames, index = ReadText(rec / "frames.txt");
  std::istringstream in(index);
  std::string name;
  int64_t ms;
  size_t n = 0;
  while (in >> name >> ms) frames += ReadText(rec / name), ++n;
  return std::to_string(n) + " frames " + test_support::Sha256Hex(frames.data(), frames.size()) +
         " frames.txt " + test_support::Sha256Hex(index.data(), index.size()) + " sound.wav " +
         test_support::Sha256Hex(ReadText(rec / "sound.wav").data(), ReadText(rec / "sound.wav").size());
}

struct ShowRun {
  int exit_code = -1;
  std::string err;
  std::map<std::string, std::string> log;
  std::vector<float> device;  // what the audio device got
  std::string digest;         // RecordingDigest
  int64_t first_frame_ms = -1;  // frames.txt's first time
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
  run.log = ReadLog(rec / "realtime.txt");
  run.device = ReadFloats(fs::path(dir) / "disk.raw");
  run.digest = RecordingDigest(rec);
  {
    std::istringstream index(ReadText(rec / "frames.txt"));
    std::string file;
    index >> file >> run.first_frame_ms;
  }
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(dir) / "odemo", ec)) {
    const std::string file = e.path().filename().string();
    if (file.size() > 4 && file.find("-4x3") == std::string::npos) run.shot_frame_ms = FrameShown(rec, e.path());
  }
  fs::remove_all(dir);
  return run;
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

class RealTimeShow : public ::testing::TestWithParam<int> {};

TEST_P(RealTimeShow, IsTheHeadlessShowPlayedOnWithoutAGap) {
  const int buffer_ms = GetParam();
  // F12 takes a screenshot in the window and does nothing headless.
  const std::vector<std::string> args = {"--time", "12:00:00", "/D1", "/M4", "/P1", "--keys", "3:C,5:F12,6:Space,7:!"};
  std::vector<std::string> real_args = args;
  real_args.insert(real_args.end(), {"--audio-buffer", std::to_string(buffer_ms)});
  ShowRun real = RunShow("realtime-" + std::to_string(buffer_ms), real_args, true);
  ASSERT_EQ(real.exit_code, 0) << real.err;
  if (!real.log.count("device rate")) GTEST_SKIP() << "SDL has no disk audio driver here";
  ShowRun headless = RunShow("realtime-headless", args, false);
  ASSERT_EQ(headless.exit_code, 0) << headless.err;

  // The same frames at the same machine times, and the same sound.
  EXPECT_EQ(real.digest, headless.digest);
  // The host kept up with the machine (a loaded machine may stall it now
  // and then): the show took its own time on the host.
  double host = Number(real.log, "host time"), machine = Number(real.log, "machine time");
  EXPECT_NEAR(machine, host, 0.1);
  EXPECT_LT(std::atof(real.log["stalls"].c_str() + real.log["stalls"].find(',') + 1), 0.5) << real.log["stalls"];

  // What the device got: the music without a gap from its start to the
  // quit (a held run longer than a few samples is the queue running dry).
  EXPECT_EQ(Number(real.log, "underruns"), 0);
  // The rate control keeps the queue near its target fill.
  // (It keeps the fill where it settled after the start, within 30 ms.)
  std::string fill = real.log["queue fill"];  // "target T, kept at K, mean M samples"
  double target = std::atof(fill.c_str() + fill.find("target") + 6);
  double kept = std::atof(fill.c_str() + fill.find("kept at") + 7);
  double mean = std::atof(fill.c_str() + fill.find("mean") + 4);
  EXPECT_NEAR(kept, target, 0.03 * kRate) << fill;
  EXPECT_NEAR(mean, kept, 0.25 * target) << fill;
  const size_t start = FirstSound(real.device);
  ASSERT_LT(start + 3 * kRate, real.device.size());
  EXPECT_LT(LongestHeld(real.device, start, real.device.size() - kRate), 32u);

  // The window shows each frame as late as its sound is heard (the queue's
  // fill as measured, which a loaded host keeps above its target, and, as
  // SDL does not tell the device's latency, one device buffer, less how far
  // the machine runs ahead of the host),
  // when that time comes on the host's clock: hardly any skipped, each
  // within a few milliseconds of its time.
  std::string held = real.log["frames held"];
  auto field = [&held](const char* name) {
    const size_t at = held.find(name);
    return at == std::string::npos ? NAN : std::atof(held.c_str() + at + std::strlen(name));
  };
  const double lead = Number(real.log, "mean lead");
  EXPECT_GT(lead, 0);
  EXPECT_LT(lead, 20);
  EXPECT_NEAR(field("delay"), mean * 1000 / kRate + buffer_ms - lead, 0.25 * target * 1000 / kRate)
      << held << "; " << fill;
  const double shown = field("shown");
  EXPECT_GE(shown, 60) << held;
  EXPECT_LE(field("skipped"), 0.1 * shown) << held;
  EXPECT_LE(std::abs(field("mean")), 5) << held;
  EXPECT_GE(field("earliest"), 0) << held;
  EXPECT_LE(field("latest"), 50) << held;
  // A screenshot at 5 s shows the frame taken that much before, whole.
  ASSERT_NE(real.shot_frame_ms, -2) << "no screenshot";
  ASSERT_NE(real.shot_frame_ms, -1) << "the screenshot is no frame taken";
  EXPECT_NEAR(double(real.shot_frame_ms), 5000 - field("delay"), 100) << held;
}

// The default device buffer, a smaller one, and one above the 170 ms where
// the device's own buffer stops growing.
INSTANTIATE_TEST_SUITE_P(Buffers, RealTimeShow, ::testing::Values(10, 50, 300));

// --start in a window: the machine runs there from power-on silently, at
// full speed, and the recording begins there (at the retrace from there),
// as the headless run's does.
TEST(RealTimeStart, RecordsTheHeadlessRunFromTheStart) {
  const std::vector<std::string> args = {"--time", "12:00:00", "/D1", "/M4", "/P1", "--start", "5.5", "--keys", "7:!"};
  ShowRun real = RunShow("realtime-start", args, true);
  ASSERT_EQ(real.exit_code, 0) << real.err;
  ShowRun headless = RunShow("realtime-start-headless", args, false);
  ASSERT_EQ(headless.exit_code, 0) << headless.err;
  EXPECT_EQ(real.first_frame_ms, pc::VgaNextRetraceStart(5'500'000'000 - 1) / 1'000'000);  // the retrace from there
  EXPECT_EQ(real.digest, headless.digest);
  EXPECT_EQ(Number(real.log, "seeks"), 1);
}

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

namespace {

// A window run under Xvfb whose keys are typed through the X server (xdotool:
// real X input), recorded, and replayed headless from its keys.txt: the
// same frames and sound. `typing` is xdotool's part, $W the window.
struct TypedRun {
  std::string digest, keys, replay_digest, err;
  int exit_code = -1;
  std::map<std::string, std::string> log;  // realtime.txt
  std::vector<float> device;               // what the audio device got
};

TypedRun RunTyped(const std::string& name, const std::vector<std::string>& args, const std::string& typing) {
  TypedRun out;
  test_support::Xvfb xvfb;
  if (!xvfb.Start()) return out;
  std::string dir = MakeRunFolder(name);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (fs::path(dir) / "disk.raw").c_str(), 1);
  const pid_t typist = fork();
  if (typist == 0) {
    const std::string script =
        "for i in $(seq 100); do W=$(xdotool search --name '^odemo$' 2>/dev/null | head -1); "
        "[ -n \"$W\" ] && break; sleep 0.1; done; " + typing;
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::vector<std::string> window_args = args;
  window_args.insert(window_args.end(), {"--record", "rec"});
  testing_odemo::RunSetting setting = testing_odemo::TimeLimit(120);
  // Under the leak checker: SDL's session-bus connection is freed only when
  // SDL shuts down entirely.
  const std::string suppressions = (fs::path(dir) / "lsan.supp").string();
  std::ofstream(suppressions) << "leak:libdbus-1.so\n";
  setting.env.push_back("LSAN_OPTIONS=suppressions=" + suppressions);
  testing_odemo::RunResult r = RunOdemo(window_args, dir, "", setting);
  waitpid(typist, nullptr, 0);
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  out.exit_code = r.exit_code;
  out.err = r.err;
  const fs::path rec = fs::path(dir) / "rec";
  out.digest = RecordingDigest(rec);
  out.keys = ReadText(rec / "keys.txt");
  out.log = ReadLog(rec / "realtime.txt");
  out.device = ReadFloats(fs::path(dir) / "disk.raw");
  // The replay, in a folder of its own (no frame-table cache either).
  std::string again = MakeRunFolder(name + "-replay");
  fs::copy_file(rec / "keys.txt", fs::path(again) / "keys.txt");
  std::vector<std::string> replay_args = args;
  replay_args.insert(replay_args.end(), {"--headless", "--keys", "@keys.txt", "--record", "rec"});
  testing_odemo::RunResult h = RunOdemo(replay_args, again);
  if (h.exit_code != 0) out.err += h.err;
  out.replay_digest = RecordingDigest(fs::path(again) / "rec");
  fs::remove_all(dir);
  fs::remove_all(again);
  return out;
}

TEST(TypedShow, AWindowRunsTypedKeysReplayHeadlessToTheSameShow) {
  if (!test_support::OnPath("Xvfb") || !test_support::OnPath("xdotool"))
    GTEST_SKIP() << "needs Xvfb and xdotool";
  TypedRun run = RunTyped("typed", {"--time", "12:00:00", "/D1", "/M4", "/P1", "/F32"},
                          "sleep 1.5; xdotool key --window $W space; sleep 0.6; xdotool type --window $W bc; "
                          "xdotool key --window $W F11; sleep 0.8; xdotool key --window $W F11; sleep 0.4; "
                          "xdotool key --window $W bracketleft; sleep 0.3; xdotool type --window $W '!'");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Every key typed, at its machine time to the nanosecond.
  for (const char* key : {":Space\n", ":b\n", ":c\n", ":ScrollLock\n", ":[\n", ":!\n"})
    EXPECT_NE(run.keys.find(key), std::string::npos) << key << " in\n" << run.keys;
  EXPECT_NE(run.keys.find("--headless --time 12:00:00 /D1 /M4 /P1 /F32 --keys @keys.txt"), std::string::npos)
      << run.keys;
  EXPECT_EQ(run.digest, run.replay_digest);
}

}  // namespace

namespace {

// The silent stretches of at least `min` samples after the sound began.
std::vector<std::pair<size_t, size_t>> Silences(const std::vector<float>& x, size_t min) {
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t i = FirstSound(x); i < x.size();) {
    size_t j = i;
    while (j < x.size() && x[j] == 0.0f) ++j;
    if (j - i >= min) runs.emplace_back(i, j);
    i = j > i ? j : i + 1;
  }
  return runs;
}

float LargestStep(const std::vector<float>& x, size_t from, size_t to) {
  float m = 0;
  for (size_t i = std::max<size_t>(from, 1); i < to && i < x.size(); ++i) m = std::max(m, std::fabs(x[i] - x[i - 1]));
  return m;
}

// Pauses (Pause, F9), frame steps (F10) and a key typed while paused: the
// machine never sees the pauses, so the run's keys replay headless to the
// same show (the uninterrupted run of those keys). The sound stops and
// goes on with no step larger than the music's own.
TEST(TypedShow, PausesAndStepsLeaveTheShowAsItWas) {
  if (!test_support::OnPath("Xvfb") || !test_support::OnPath("xdotool"))
    GTEST_SKIP() << "needs Xvfb and xdotool";
  TypedRun run = RunTyped("paused", {"--time", "12:00:00", "/D1", "/M4", "/P1", "/F32"},
                          "sleep 2; xdotool key --window $W space; sleep 0.5; xdotool key --window $W Pause; "
                          "sleep 0.6; xdotool key --window $W F10; sleep 0.2; xdotool key --window $W F10; "
                          "sleep 0.3; xdotool type --window $W b; xdotool key --window $W F9; sleep 0.5; "
                          "xdotool key --window $W F9; sleep 0.6; xdotool key --window $W F9; sleep 0.4; "
                          "xdotool type --window $W '!'");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The show's keys alone: the pause and step keys are the host's.
  size_t lines = 0;
  for (size_t at = run.keys.find("\n"); at != std::string::npos; at = run.keys.find("\n", at + 1)) ++lines;
  EXPECT_EQ(lines, 2u + 3u) << run.keys;
  EXPECT_NE(run.keys.find(":b\n"), std::string::npos) << run.keys;
  EXPECT_EQ(run.digest, run.replay_digest);
  EXPECT_GT(Number(run.log, "paused"), 1.0);
  if (run.device.empty()) return;  // no disk audio driver
  std::vector<std::pair<size_t, size_t>> pauses = Silences(run.device, kRate / 5);
  ASSERT_GE(pauses.size(), 2u);
  // The two pauses (1.1 s and 0.6 s) are the two longest silences; a loaded
  // host may add shorter ones, underruns, which stop the sound where they
  // come.
  std::sort(pauses.begin(), pauses.end(),
            [](auto a, auto b) { return a.second - a.first > b.second - b.first; });
  pauses.resize(2);
  std::sort(pauses.begin(), pauses.end());
  // A device that ran dry (a loaded host) stops and starts again without a
  // fade, and such a gap next to a pause joins its silence.
  if (Number(run.log, "underruns") > 0) return;
  // The music's own steps: before the first pause's fade.
  const float music = LargestStep(run.device, FirstSound(run.device), pauses[0].first - kRate / 50);
  ASSERT_GT(music, 0.0f);
  for (auto [from, to] : pauses) {
    EXPECT_LE(LargestStep(run.device, from - kRate / 100, from + 1), music) << "at the pause";
    EXPECT_LE(LargestStep(run.device, to - 1, to + kRate / 100), music) << "at going on";
  }
}

}  // namespace

namespace {

// Seeks forward (Right) and back (Left: the machine starts again from
// power-on and runs to the time gone back to), and a key typed after a seek
// back, which replaces the run's keys still to come: the window stays, and
// the run's keys replay headless to the show the window ended with.
TEST(TypedShow, SeeksForwardAndBackKeepTheShowTheKeysMake) {
  if (!test_support::OnPath("Xvfb") || !test_support::OnPath("xdotool"))
    GTEST_SKIP() << "needs Xvfb and xdotool";
  TypedRun run = RunTyped("seeks", {"--time", "12:00:00", "/D1", "/M4", "/P1", "/F32"},
                          "sleep 1.5; xdotool type --window $W b; sleep 1; xdotool key --window $W Right; "
                          "sleep 1; xdotool key --window $W Left; sleep 1; xdotool key --window $W space; "
                          "sleep 1; xdotool key --window $W Left; sleep 0.6; xdotool type --window $W c; "
                          "sleep 0.8; xdotool type --window $W '!'");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // c came before b's time in the run gone back to: b and Space are gone.
  EXPECT_EQ(run.keys.find(":b\n"), std::string::npos) << run.keys;
  EXPECT_EQ(run.keys.find(":Space\n"), std::string::npos) << run.keys;
  EXPECT_NE(run.keys.find(":c\n"), std::string::npos) << run.keys;
  EXPECT_EQ(run.digest, run.replay_digest);
  EXPECT_EQ(Number(run.log, "seeks"), 1);  // the last run's: to where it went back to
}

}  // namespace
