#include "platform/host/audio_out.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/devices/cpu.h"
#include "platform/host/resampler.h"
#include "platform/host/sdl_audio.h"
#include "platform/devices/opl2.h"
#include "platform/devices/sb_dsp.h"
#include "platform/devices/speaker.h"
#include "platform/host/wav_writer.h"

namespace pc {
namespace {

// Loudness of the speaker and the FM chip in the mix (the DAC's is in the
// header). Four voices average to the DAC, so it rarely nears full swing.
constexpr float kSbGain = kSoundBlasterGain;
constexpr float kSpeakerGain = 0.3f;
constexpr float kOplGain = 6.0f;  // one operator at full level is about 0.1
// Below this tick rate nothing is played (the standard 18.2 Hz tick): the
// level is held instead of resampled, which a filter that narrow could not
// do without a second of delay.
constexpr double kMinResampleHz = 1000;
constexpr double kDcCutoffHz = 20;
// How far one pull may run the machine ahead looking for output.
constexpr int64_t kMaxPullAheadNs = 250'000'000;
constexpr size_t kMaxFifo = 1 << 16;
constexpr size_t kPendingBatch = 4096;
// A device that has not asked for samples this long has stopped: the ticks go
// back to the machine clock until it asks again.
constexpr int64_t kStallNs = 500'000'000;

enum class SoundWavState { StandardRate, MixingRate, Ended };

struct AudioState {
  std::mutex mutex;  // the whole pipeline: ticks, pulls, start and end
  bool running = false;
  bool ready = false;      // set up: the device may run the ticks
  bool rendering = false;  // resample at all (a device or heard.wav)
  bool device = false;
  int out_rate = kHeadlessAudioRateHz;

  // The tick-rate stream.
  uint32_t divisor = 0;
  double tick_rate = 0;
  std::unique_ptr<Resampler> resampler;  // null while the level is held
  // While held, the output follows machine time from hold_base on.
  int64_t hold_base = 0;
  uint64_t hold_emitted = 0;
  float last_level = 0;
  int64_t last_tick_time = 0;
  std::vector<float> pending;
  std::vector<float> resampled;

  // The output: DC removed, then to the device and heard.wav.
  float dc_r = 0, dc_x = 0, dc_y = 0;
  std::vector<float> fifo;
  size_t fifo_head = 0;
  uint64_t samples_out = 0;

  // Recordings.
  std::string record_dir;
  WavWriter sound_wav, heard_wav;
  SoundWavState sound_state = SoundWavState::StandardRate;

  // The machine time the device has asked the ticks up to.
  int64_t driver_time = 0;
  int64_t last_pull = 0;  // machine clock at the device's last request
  bool stalled = false;
  int watchdog = 0;
};

AudioState& A() {
  static AudioState* state = new AudioState();
  return *state;
}

std::atomic<uint8_t> g_last_value{128};

uint32_t RateForWav(uint32_t divisor) { return uint32_t(std::lround(double(kPitHz) / divisor)); }

void EmitOne(AudioState& a, float x) {
  // One-pole high-pass: the output capacitor.
  float y = x - a.dc_x + a.dc_r * a.dc_y;
  if (std::fabs(y) < 1e-20f) y = 0;  // no denormals in long silences
  a.dc_x = x;
  a.dc_y = y;
  float c = std::clamp(y, -1.0f, 1.0f);
  if (a.heard_wav.IsOpen()) a.heard_wav.WriteS16(int16_t(std::lround(c * 32767.0f)));
  if (a.device) a.fifo.push_back(c);
  ++a.samples_out;
}

void Emit(AudioState& a, const float* x, size_t n) {
  for (size_t i = 0; i < n; ++i) EmitOne(a, x[i]);
  if (a.device && a.fifo.size() - a.fifo_head > kMaxFifo) a.fifo_head = a.fifo.size() - kMaxFifo;
}

void Process(AudioState& a) {
  if (a.pending.empty()) return;
  if (a.resampler) {
    size_t offset = 0;
    for (;;) {
      size_t used = 0, made = 0;
      a.resampler->Process(a.pending.data() + offset, a.pending.size() - offset, &used,
                           a.resampled.data(), a.resampled.size(), &made);
      offset += used;
      Emit(a, a.resampled.data(), made);
      if (offset >= a.pending.size() && made < a.resampled.size()) break;
    }
  }
  a.pending.clear();
}

// The held level, put out up to machine time t.
void HoldTo(AudioState& a, int64_t t, float level) {
  if (t <= a.hold_base) return;
  uint64_t target = uint64_t((__int128)(t - a.hold_base) * a.out_rate / kNsPerSecond);
  for (; a.hold_emitted < target; ++a.hold_emitted) EmitOne(a, level);
}

// Plays out what the resampler still holds.
void FlushResampler(AudioState& a) {
  if (!a.resampler) return;
  for (;;) {
    size_t made = 0;
    a.resampler->Process(nullptr, 0, nullptr, a.resampled.data(), a.resampled.size(), &made);
    if (made == 0) break;
    Emit(a, a.resampled.data(), made);
  }
  a.resampler.reset();
}

void StartSoundWav(AudioState& a) {
  if (a.record_dir.empty()) return;
  std::string path = (std::filesystem::path(a.record_dir) / "sound.wav").string();
  if (!a.sound_wav.Open(path, RateForWav(a.divisor), 8))
    std::fprintf(stderr, "odemo: cannot write %s\n", path.c_str());
}

// The tick at machine time t comes at a new divisor.
void RateChange(AudioState& a, uint32_t divisor, int64_t t) {
  const bool first = a.divisor == 0;
  const bool was_held = a.resampler == nullptr;
  int64_t hold_from = t;
  if (!first && a.rendering) {
    if (was_held) {
      HoldTo(a, t, a.last_level);
    } else {
      Process(a);
      FlushResampler(a);
      hold_from = a.last_tick_time;  // the resampler's output ends there
    }
  }
  a.divisor = divisor;
  a.tick_rate = double(kPitHz) / divisor;
  a.hold_base = hold_from;
  a.hold_emitted = 0;
  if (a.rendering && a.tick_rate >= kMinResampleHz) a.resampler = MakeResampler(a.tick_rate, a.out_rate);
  // Held output comes a tick's worth at a time; none of it is worth the
  // delay it would leave in the queue once the sound starts.
  if (a.device && was_held && a.resampler) a.fifo_head = a.fifo.size();
  // sound.wav covers the ticks at the mixing rate: the standard-rate ticks
  // before the first reprogramming are dropped, later changes end it.
  if (first) {
    StartSoundWav(a);
  } else if (a.sound_state == SoundWavState::StandardRate) {
    a.sound_state = SoundWavState::MixingRate;
    StartSoundWav(a);
  } else {
    a.sound_state = SoundWavState::Ended;
  }
}

void ObserveTick(int64_t t) { AudioTick(t); }

// The audio device's callback: runs the ticks its samples need.
void Pull(float* out, int frames) {
  AudioState& a = A();
  int64_t ahead = 0;
  size_t want = size_t(frames);
  {
    std::lock_guard<std::mutex> lock(a.mutex);
    a.last_pull = Now();
    if (a.ready && a.stalled) {
      // Back from a stall: what was queued meanwhile is stale.
      a.stalled = false;
      a.fifo_head = a.fifo.size();
      a.driver_time = NextTickTime() - 1;
      if (!IsVirtualClock()) SetExternalTickDriver(true);
    }
  }
  for (;;) {
    int64_t until;
    {
      std::lock_guard<std::mutex> lock(a.mutex);
      // On a paced clock the machine runs the ticks itself: the device
      // takes what they have made.
      const bool paced = IsVirtualClock();
      if (paced) Process(a);
      size_t have = a.fifo.size() - a.fifo_head;
      if (have >= want || ahead >= kMaxPullAheadNs || !a.ready || paced) {
        size_t n = std::min(have, want);
        std::copy_n(a.fifo.begin() + long(a.fifo_head), n, out);
        std::fill(out + n, out + want, n ? out[n - 1] : 0.0f);
        a.fifo_head += n;
        if (a.fifo_head > (1u << 15)) {
          a.fifo.erase(a.fifo.begin(), a.fifo.begin() + long(a.fifo_head));
          a.fifo_head = 0;
        }
        return;
      }
      int64_t need = int64_t((want - have) * uint64_t(kNsPerSecond) / uint64_t(a.out_rate)) + 1;
      need = std::clamp<int64_t>(need, 250'000, 20'000'000);
      a.driver_time += need;
      ahead += need;
      until = a.driver_time;
    }
    RunTicksUntil(until);
    std::lock_guard<std::mutex> lock(a.mutex);
    Process(a);
  }
}

int BufferFrames(int ms, int rate) {
  int frames = std::max(1, ms) * rate / 1000;
  int p = 64;
  while (p < frames && p < 16384) p <<= 1;
  return p;
}

}  // namespace

void AudioInit(const MachineConfig& config) {
  AudioShutdown();
  AudioState& a = A();
  {
    std::lock_guard<std::mutex> lock(a.mutex);
    a.running = true;
    a.ready = false;
    a.record_dir = config.record_dir;
    a.device = false;
    a.out_rate = kHeadlessAudioRateHz;
    a.divisor = 0;
    a.pending.clear();
    a.resampled.assign(1 << 14, 0.0f);
    a.fifo.clear();
    a.fifo_head = 0;
    a.samples_out = 0;
    a.dc_x = a.dc_y = 0;
    a.sound_state = SoundWavState::StandardRate;
    g_last_value = 128;
  }
  if (!a.record_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(a.record_dir, ec);
  }
  HostAudioFormat got;
  bool device = false;
  if (!config.headless) {
    std::string why;
    int ms = config.audio_buffer_ms > 0 ? config.audio_buffer_ms : kDefaultAudioBufferMs;
    // The device pulls silence until everything below is set up.
    device = HostAudioOpen(kHeadlessAudioRateHz, BufferFrames(ms, kHeadlessAudioRateHz), &Pull,
                           &got, &why);
    if (!device)
      std::fprintf(stderr, "odemo: no sound device (%s); the show goes on without sound.\n",
                   why.c_str());
  }
  // Before the device may run a tick (ready, below).
  SetTickObserver(&ObserveTick);
  {
    std::lock_guard<std::mutex> lock(a.mutex);
    a.device = device;
    if (device) a.out_rate = got.rate_hz;
    a.rendering = a.device || !a.record_dir.empty();
    a.dc_r = float(std::exp(-2.0 * M_PI * kDcCutoffHz / a.out_rate));
    if (!a.record_dir.empty()) {
      std::string path = (std::filesystem::path(a.record_dir) / "heard.wav").string();
      if (!a.heard_wav.Open(path, uint32_t(a.out_rate), 16))
        std::fprintf(stderr, "odemo: cannot write %s\n", path.c_str());
    }
    RateChange(a, PitDivisor0(), Now());
    a.driver_time = Now();
    a.last_pull = Now();
    a.stalled = false;
    a.ready = true;
  }
  if (device) {
    if (!IsVirtualClock()) SetExternalTickDriver(true);
    a.watchdog = AddIdleHook([] {
      AudioState& s = A();
      std::lock_guard<std::mutex> lock(s.mutex);
      if (s.ready && s.device && !s.stalled && Now() - s.last_pull > kStallNs) {
        s.stalled = true;
        if (!IsVirtualClock()) SetExternalTickDriver(false);
      }
    });
  }
}

void AudioShutdown() {
  AudioState& a = A();
  bool device;
  {
    std::lock_guard<std::mutex> lock(a.mutex);
    if (!a.running) return;
    a.ready = false;
    device = a.device;
  }
  // The callback is not running once the device is closed.
  if (device) {
    RemoveIdleHook(a.watchdog);
    HostAudioClose();
    if (!IsVirtualClock()) SetExternalTickDriver(false);
  }
  std::lock_guard<std::mutex> lock(a.mutex);
  a.running = false;
  a.device = false;
  if (a.rendering) {
    Process(a);
    FlushResampler(a);
    if (!device && a.divisor != 0 && a.tick_rate < kMinResampleHz) HoldTo(a, Now(), a.last_level);
  }
  a.heard_wav.Finish();
  a.sound_wav.Finish();
}

void NoteSoundValue(uint8_t value) { g_last_value.store(value, std::memory_order_relaxed); }
uint8_t LastSoundValue() { return g_last_value.load(std::memory_order_relaxed); }

bool AudioDeviceOpen() {
  std::lock_guard<std::mutex> lock(A().mutex);
  return A().device;
}

int AudioOutputRate() {
  std::lock_guard<std::mutex> lock(A().mutex);
  return A().out_rate;
}

uint64_t AudioSamplesOut() {
  std::lock_guard<std::mutex> lock(A().mutex);
  return A().samples_out;
}

void AudioTick(int64_t t) {
  AudioState& a = A();
  std::lock_guard<std::mutex> lock(a.mutex);
  if (!a.running) return;
  uint32_t divisor = PitDivisor0();
  if (divisor != a.divisor) RateChange(a, divisor, t);
  float opl = Opl2Level(t);
  if (a.sound_wav.IsOpen() && a.sound_state != SoundWavState::Ended) a.sound_wav.WriteU8(LastSoundValue());
  if (!a.rendering) return;
  float level = kSbGain * SbDspLevel() + kSpeakerGain * SpeakerLevel(t, a.tick_rate) + kOplGain * opl;
  a.last_level = level;
  a.last_tick_time = t;
  if (!a.resampler) {
    HoldTo(a, t, level);
    return;
  }
  a.pending.push_back(level);
  if ((!a.device || a.stalled || IsVirtualClock()) && a.pending.size() >= kPendingBatch) Process(a);
}

}  // namespace pc
