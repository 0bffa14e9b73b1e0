#include "platform/output/audio_out.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/devices/cpu.h"
#include "platform/devices/opl2.h"
#include "platform/devices/pit.h"
#include "platform/devices/sb_dsp.h"
#include "platform/devices/speaker.h"
#include "platform/host/resampler.h"
#include "platform/muldiv.h"
#include "platform/output/dc_blocker.h"
#include "platform/output/realtime_log.h"
#include "platform/output/sound_mix.h"
#include "platform/output/sound_queue.h"
#include "platform/output/sound_recordings.h"
#include "platform/services/bios.h"

namespace pc {
namespace {

// Below this tick rate nothing is played (the standard 18.2 Hz tick): the
// level is held instead of resampled, which a filter that narrow could not
// do without a second of delay.
constexpr double kMinResampleHz = 1000;
constexpr size_t kPendingBatch = 4096;
// With a device the levels go on to its queue in small batches (and all of
// them before the program sleeps: AudioHandOn).
constexpr size_t kPacedBatch = 64;

// The machine's side, on the program's thread.
struct AudioState {
  bool running = false;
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
  bool priming = false;  // a new resampler has not put anything out yet
  bool device_wanted = false;  // a window's run: open the device when the sound starts
  bool silent = false;  // a seek: nothing goes to the device
  int buffer_ms = kDefaultAudioBufferMs;
  float prime_level = 0;
  std::vector<float> pending;
  size_t pending_batch = kPendingBatch;  // the program hands on from here
  std::vector<float> resampled;

  // The output: DC removed, then to the recordings and the device's queue.
  DcBlocker dc;
  std::vector<float> emitted;  // the latest put out
  std::vector<float> batch;    // on its way to the queue
  uint64_t samples_out = 0;

  SoundRecordings recordings;
  uint8_t last_value = 128;  // the latest a tick handed to a sound device
  uint32_t bios_ticks_at_start = 0;
};

AudioState& Audio() {
  static AudioState* state = new AudioState();
  return *state;
}

// Hands what was put out to the device's queue.
void ToDevice(AudioState& a) {
  if (a.batch.empty()) return;
  QueuePush(a.batch.data(), a.batch.size(), a.resampler == nullptr && !a.priming);
  a.batch.clear();
}

// Puts out n samples: rid of DC, clipped, to the recordings and the
// device's queue.
void Emit(AudioState& a, const float* x, size_t n) {
  if (n == 0) return;
  a.emitted.resize(n);
  float* out = a.emitted.data();
  BlockDc(a.dc, x, out, n);
  RecordHeard(a.recordings, out, n, a.samples_out);
  if (a.device && !a.silent) a.batch.insert(a.batch.end(), out, out + n);
  a.samples_out += n;
}

// One level, n times.
void EmitLevel(AudioState& a, float level, uint64_t n) {
  float chunk[1024];
  std::fill_n(chunk, 1024, level);
  while (n > 0) {
    const size_t k = size_t(std::min<uint64_t>(n, 1024));
    Emit(a, chunk, k);
    n -= k;
  }
}

// The device's stream goes on while a new resampler fills its delay: before
// its first output, the level held until then for as long as it lags.
void Prime(AudioState& a, size_t used, size_t made) {
  a.priming = false;
  double lag = double(used) * a.out_rate / a.tick_rate - double(made);
  const long n = std::lround(lag);
  if (n > 0) EmitLevel(a, a.prime_level, uint64_t(n));
}

void Process(AudioState& a) {
  if (a.pending.empty()) return;
  // A seek that nothing records: no sound is made at all.
  if (a.silent && !Recording(a.recordings)) {
    a.pending.clear();
    return;
  }
  if (a.resampler) {
    size_t offset = 0;
    for (;;) {
      size_t used = 0, made = 0;
      a.resampler->Process(a.pending.data() + offset, a.pending.size() - offset, &used,
                           a.resampled.data(), a.resampled.size(), &made);
      offset += used;
      if (a.priming && made > 0) Prime(a, used, made);
      Emit(a, a.resampled.data(), made);
      if (offset >= a.pending.size() && made < a.resampled.size()) break;
    }
  }
  a.pending.clear();
  ToDevice(a);
}

// The held level, put out up to machine time t.
void HoldTo(AudioState& a, int64_t t, float level) {
  if (t <= a.hold_base) return;
  uint64_t target = MulDiv(uint64_t(t - a.hold_base), uint64_t(a.out_rate), kNsPerSecond);
  if (a.hold_emitted < target) EmitLevel(a, level, target - a.hold_emitted);
  a.hold_emitted = std::max(a.hold_emitted, target);
  ToDevice(a);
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

// Opens the host's device (once) and takes its rate as the output rate.
void OpenDevice(AudioState& a) {
  if (!a.device_wanted) return;
  a.device_wanted = false;
  int rate = 0;
  if (!QueueOpenDevice(a.buffer_ms, &rate)) return;
  a.device = true;
  a.rendering = true;
  a.out_rate = rate;
  SetDcRate(a.dc, a.out_rate);
}

// The tick at machine time t comes at a new divisor.
void RateChange(AudioState& a, uint32_t divisor, int64_t t) {
  const bool first = a.divisor == 0;
  if (!first && a.device_wanted && double(kPitHz) / divisor >= kMinResampleHz) {
    // The sound starts: from here on the device plays it. Nothing was put
    // out before (nothing recorded), so the output begins now.
    OpenDevice(a);
    a.hold_base = t;
    a.hold_emitted = 0;
  }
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
  a.pending_batch = a.device ? kPacedBatch : kPendingBatch;
  a.priming = a.device && a.resampler && !first;
  a.prime_level = a.last_level;
  RecordingsRateChange(a.recordings, first, divisor);
}

void ObserveTick(int64_t t) { AudioTick(t); }
void ObserveSoundValue(uint8_t value) { Audio().last_value = value; }

}  // namespace

void AudioInit(const MachineConfig& config) {
  AudioShutdown();
  AudioState& a = Audio();
  a.running = true;
  a.device = false;
  a.out_rate = kHeadlessAudioRateHz;
  a.divisor = 0;
  a.pending.clear();
  a.resampled.assign(1 << 14, 0.0f);
  a.batch.clear();
  a.samples_out = 0;
  a.dc.x = a.dc.y = 0;
  a.last_value = 128;
  a.bios_ticks_at_start = TickCount();
  QueueInit();
  a.silent = false;
  RecordingsInit(a.recordings, config);
  a.buffer_ms = config.audio_buffer_ms > 0 ? config.audio_buffer_ms : kDefaultAudioBufferMs;
  SetTickObserver(&ObserveTick);
  SetSoundValueObserver(&ObserveSoundValue);
  // The host's sound device is opened when the program starts its sound (it
  // reprograms the timer to a mixing rate), so a show without sound neither
  // looks for a device nor warns of its absence. A recording fixes the
  // output rate from the start, so then it is opened at once.
  a.device_wanted = !config.headless;
  if (a.device_wanted && Recording(a.recordings)) OpenDevice(a);
  a.rendering = a.device || Recording(a.recordings);
  SetDcRate(a.dc, a.out_rate);
  StartHeard(a.recordings, a.out_rate, Now());
  RateChange(a, PitDivisor0(), Now());
}

void AudioShutdown() {
  AudioState& a = Audio();
  if (!a.running) return;
  const bool device = a.device;
  if (!a.recordings.dir.empty() && GetClockMode() == ClockMode::Paced)
    WriteRealTimeLog(a.recordings.dir, RealTimeLogInput{a.device, a.out_rate, a.bios_ticks_at_start});
  // The callback is not running once the device is closed.
  if (device) QueueCloseDevice();
  a.running = false;
  a.device = false;
  if (a.rendering) {
    Process(a);
    FlushResampler(a);
    if (!device && a.divisor != 0 && a.tick_rate < kMinResampleHz) HoldTo(a, Now(), a.last_level);
  }
  a.batch.clear();
  FinishRecordings(a.recordings);
}

void AudioPause() { QueuePause(); }

void AudioResume(int64_t skip_ns) {
  QueueResume(size_t(std::max<int64_t>(0, skip_ns) * Audio().out_rate / kNsPerSecond));
}

void AudioSeekBegin() {
  AudioState& a = Audio();
  a.silent = true;
  AudioPause();
}

void AudioSeekEnd() {
  AudioState& a = Audio();
  if (!a.silent) return;
  a.silent = false;
  Process(a);
  a.batch.clear();
  // The sound goes on from here: what was queued before the seek is
  // dropped, and a resampler that made nothing meanwhile starts again.
  if (a.resampler && !Recording(a.recordings)) {
    a.resampler = MakeResampler(double(kPitHz) / a.divisor, a.out_rate);  // at the tick rate
    a.priming = a.device;
    a.prime_level = a.last_level;
  }
  QueueRestart();
}

void AudioHandOn() {
  AudioState& a = Audio();
  if (a.running && a.device && a.resampler) Process(a);
}

bool AudioDeviceOpen() { return Audio().device; }
int64_t AudioDelayNs() {
  if (!Audio().device) return 0;
  return QueueDelayNs();
}
int AudioOutputRate() { return Audio().out_rate; }
uint64_t AudioSamplesOut() { return Audio().samples_out; }

void AudioTick(int64_t t) {
  AudioState& a = Audio();
  if (!a.running) return;
  uint32_t divisor = PitDivisor0();
  if (divisor != a.divisor) RateChange(a, divisor, t);
  float opl = Opl2Level(t);
  RecordTickValue(a.recordings, a.last_value, t);
  if (!a.rendering) return;
  float level = MixLevels(SbDspLevel(), SpeakerLevel(t, a.tick_rate), opl);
  a.last_level = level;
  a.last_tick_time = t;
  if (!a.resampler) {
    HoldTo(a, t, level);
    return;
  }
  a.pending.push_back(level);
  if (a.pending.size() >= a.pending_batch) Process(a);
}

}  // namespace pc
