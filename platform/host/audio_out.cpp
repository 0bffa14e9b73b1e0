#include "platform/host/audio_out.h"

#include "platform/host/recorder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/devices/cpu.h"
#include "platform/devices/display.h"
#include "platform/devices/pit.h"
#include "platform/host/device_rate.h"
#include "platform/host/fill_control.h"
#include "platform/host/host_clock.h"
#include "platform/host/pacer.h"
#include "platform/host/resampler.h"
#include "platform/host/host_audio.h"
#include "platform/muldiv.h"
#include "platform/devices/opl2.h"
#include "platform/devices/sb_dsp.h"
#include "platform/devices/speaker.h"
#include "platform/host/video_writer.h"
#include "platform/host/wav_writer.h"
#include "platform/services/bios.h"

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
constexpr size_t kPendingBatch = 4096;
// With a device the levels go on to its queue in small batches (and all of
// them before the program sleeps: AudioHandOn).
constexpr size_t kPacedBatch = 64;

// The device's consumption over the latest second, for realtime.txt: the
// rate it is read at comes from device_rate.h and fill_control.h.
constexpr int64_t kRateSpanNs = 1'000'000'000;

// A pause fades the sound out and in over this many device frames (5 ms).
constexpr int kFadeFrames = kHeadlessAudioRateHz / 200;

enum class SoundWavState { StandardRate, MixingRate, Ended };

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

  // The output: DC removed, then to heard.wav and the device's queue.
  float dc_r = 0, dc_x = 0, dc_y = 0;
  std::vector<float> emitted;  // the latest put out
  std::vector<float> batch;    // on its way to the queue
  uint64_t samples_out = 0;

  // Recordings, from RecordingStartNs on: sound.wav's ticks from that
  // machine time, heard.wav's samples from that many in.
  std::string record_dir;
  int64_t record_from_ns = 0;
  uint64_t heard_from = 0;
  WavWriter sound_wav, heard_wav;
  bool video = false;  // --video takes the samples too
  std::vector<float> video_batch;
  SoundWavState sound_state = SoundWavState::StandardRate;
  uint8_t last_value = 128;
  uint32_t bios_ticks_at_start = 0;
};

// The queue between the two.
struct Fifo {
  std::mutex mutex;
  std::vector<float> samples;
  size_t head = 0;
  // The machine holds one level (no tick-rate sound): the device may pad or
  // skip without anything to hear. held_end: where the held samples end.
  bool held = true;
  size_t held_end = 0;
  // Paused (the pacer): the device fades out and then plays silence, the
  // queue standing still; on going on it first drops `skip` samples (the
  // frames stepped past meanwhile) and fades in.
  bool paused = false;
  size_t skip = 0;
};

// The device's callback thread alone (and the program before the device
// opens and after it closes).
struct DeviceState {
  int rate = 0;  // set under the fifo's lock once the device is open
  int buffer_frames = 0;
  double target = 0;       // fill kept, in samples
  // After a start the fill settles where the program's and the server's
  // rhythms put it, a few milliseconds off the target; it is then kept
  // there (`kept`), as its error would take the gentle control tens of
  // seconds to work off, audibly. The delay heard is measured all the same.
  double kept = 0;
  int64_t settled_at = -1;  // host time the fill is taken as kept, -1: done
  double max_excess = 0;   // above target + this, the excess is dropped
  DeviceRate line;         // input samples per device frame, measured
  FillControl control;     // and trimmed by the fill
  double measured_rate = 0;  // frames a second over the latest kRateSpanNs
  // The sound's delay (NoteDelay), s: its slow mean and, where the server
  // tells its latency, the sum for the mean over the run.
  double delay_mean = -1;
  int64_t delay_host = -1;
  double delay_sum = 0;
  uint64_t delay_count = 0;
  int session = 0;  // HostAudioSession's, at the latest callback
  int64_t last_host = -1;
  double pos = 1;          // read position past the fifo's head
  bool playing = false;    // false: filling up before playing (again)
  uint64_t underruns = 0, drops = 0, callbacks = 0, frames = 0;
  int64_t first_host = -1;  // host time of the first callback
  std::deque<std::pair<int64_t, uint64_t>> arrivals;  // host time, frames before
  float last_out = 0;
  bool was_held = true;
  double fill_sum = 0;
  uint64_t fill_count = 0;
  double lowest_left = INFINITY;  // the least left after a read: the margin
  float gain = 1;  // of the pause's fades
};

AudioState& Audio() {
  static AudioState* state = new AudioState();
  return *state;
}
Fifo& Queue() {
  static Fifo* fifo = new Fifo();
  return *fifo;
}
// AudioDelayNs, set by the callback.
std::atomic<int64_t> g_delay_ns{0};

DeviceState& Dev() {
  static DeviceState* state = new DeviceState();
  return *state;
}

uint32_t RateForWav(uint32_t divisor) { return uint32_t(std::lround(double(kPitHz) / divisor)); }

// A sample clipped to -1..1 as heard.wav holds it, 16-bit, rounded half away
// from zero (lround's result, without the call: exact in double).
int16_t ToS16(float c) {
  const double v = c * 32767.0f;
  return int16_t(v < 0 ? v - 0.5 : v + 0.5);
}

// Hands what was put out to the device's queue.
void ToDevice(AudioState& a) {
  if (a.batch.empty()) return;
  Fifo& f = Queue();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.samples.insert(f.samples.end(), a.batch.begin(), a.batch.end());
  f.held = a.resampler == nullptr && !a.priming;
  if (f.held) f.held_end = f.samples.size();
  a.batch.clear();
}

// Puts out n samples: through a one-pole high-pass (the output capacitor),
// clipped, to heard.wav, the video and the device's queue.
void Emit(AudioState& a, const float* x, size_t n) {
  if (n == 0) return;
  a.emitted.resize(n);
  float* out = a.emitted.data();
  float dc_x = a.dc_x, dc_y = a.dc_y;
  const float r = a.dc_r;
  for (size_t i = 0; i < n; ++i) {
    float y = x[i] - dc_x + r * dc_y;
    if (std::fabs(y) < 1e-20f) y = 0;  // no denormals in long silences
    dc_x = x[i];
    dc_y = y;
    out[i] = std::clamp(y, -1.0f, 1.0f);
  }
  a.dc_x = dc_x;
  a.dc_y = dc_y;
  if (a.heard_wav.IsOpen())
    for (size_t i = a.samples_out >= a.heard_from ? 0 : size_t(std::min<uint64_t>(n, a.heard_from - a.samples_out));
         i < n; ++i)
      a.heard_wav.WriteS16(ToS16(out[i]));
  if (a.video) {
    // The video's sound: the samples heard.wav gets, in batches.
    for (size_t i = 0; i < n; ++i) {
      a.video_batch.push_back(float(ToS16(out[i])) / 32767.0f);
      if (a.video_batch.size() >= 1024) {
        VideoAddSamples(a.video_batch.data(), a.video_batch.size());
        a.video_batch.clear();
      }
    }
  }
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
  if (a.silent && a.record_dir.empty() && !a.video) {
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

void StartSoundWav(AudioState& a) {
  if (a.record_dir.empty()) return;
  std::string path = (std::filesystem::path(a.record_dir) / "sound.wav").string();
  if (!a.sound_wav.Open(path, RateForWav(a.divisor), 8)) RecordingFailed("cannot write " + path);
}

// The tick at machine time t comes at a new divisor.
void OpenDevice(AudioState& a);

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

// The device's own rate, from the frames it asked for over the latest
// kRateSpanNs of host time.
void MeasureDevice(DeviceState& d, int64_t host, int frames) {
  ++d.callbacks;
  if (d.first_host < 0) d.first_host = host;
  d.arrivals.emplace_back(host, d.frames);
  while (host - d.arrivals.front().first > kRateSpanNs) d.arrivals.pop_front();
  const int64_t span = host - d.arrivals.front().first;
  if (span > 0) d.measured_rate = double(d.frames - d.arrivals.front().second) * double(kNsPerSecond) / double(span);
  NoteCallback(d.line, host, double(d.frames), d.rate);
  d.frames += uint64_t(frames);
}

// The sound's delay behind the machine as this request finds it: the
// queue's fill (the machine just caught up) and what the server holds, as it
// said, or where it does not tell, an assumed buffer. Its slow mean (over
// about kDelayMeanNs, steady across the server's bursts) is AudioDelayNs.
constexpr double kDelayMeanNs = 4e9;
void NoteDelay(DeviceState& d, int64_t host, double fill) {
  const int64_t ns = HostAudioLatencyNs();
  const double dt_ns = d.delay_host >= 0 ? double(host - d.delay_host) : 0;
  d.delay_host = host;
  const double server = ns >= 0 ? double(ns) * d.rate / double(kNsPerSecond) : d.buffer_frames;
  const double delay = (fill + server) / d.rate;
  if (ns >= 0) {
    d.delay_sum += delay;
    ++d.delay_count;
  }
  if (d.delay_mean < 0) d.delay_mean = delay;
  d.delay_mean += (delay - d.delay_mean) * std::min(1.0, dt_ns / kDelayMeanNs);
  g_delay_ns = int64_t(d.delay_mean * double(kNsPerSecond));
}

// The queue starts playing (again) at its target fill: the fill it settles
// at over kSettleFillNs is kept, within kKeptBelow and kKeptAbove of the
// target (s).
constexpr int64_t kSettleFillNs = 2'000'000'000;
constexpr double kKeptBelow = 0.005, kKeptAbove = 0.03;
void Settle(DeviceState& d, int64_t host) {
  d.control.fill = d.target;
  d.kept = d.target;
  d.settled_at = host + kSettleFillNs;
}

// Four-point cubic (Hermite) between y1 and y2.
float Cubic(const float* y, float f) {
  float c1 = 0.5f * (y[2] - y[0]);
  float c2 = y[0] - 2.5f * y[1] + 2.0f * y[2] - 0.5f * y[3];
  float c3 = 0.5f * (y[3] - y[0]) + 1.5f * (y[1] - y[2]);
  return ((c3 * f + c2) * f + c1) * f + y[1];
}

}  // namespace

double ReadQueueAtRatio(const float* s, double pos, double ratio, float* out, int frames) {
  for (int i = 0; i < frames; ++i, pos += ratio) {
    size_t k = size_t(pos);
    out[i] = Cubic(s + k - 1, float(pos - double(k)));
  }
  return pos;
}

namespace {

// A held level: played as it comes, padded with the last sample while the
// program is too busy to hand more on, and kept near the target fill by
// skipping, so the music starts with the queue at its target.
void PlayHeld(DeviceState& d, Fifo& f, float* out, int frames) {
  size_t avail = f.samples.size() - f.head;
  if (avail > size_t(d.target) + size_t(frames)) f.head += avail - size_t(d.target) - size_t(frames);
  size_t n = std::min(avail, size_t(frames));
  std::copy_n(f.samples.begin() + long(f.head), n, out);
  std::fill(out + n, out + frames, n ? out[n - 1] : d.last_out);
  f.head += n;
  d.playing = true;
  d.pos = 1;
  d.control.fill = d.target;
}

// Tick-rate sound: read at the controlled ratio, with a four-point cubic.
void PlayQueued(DeviceState& d, Fifo& f, float* out, int frames, int64_t host) {
  const double avail = double(f.samples.size() - f.head);
  if (!d.playing) {
    if (avail < d.target) {
      std::fill(out, out + frames, 0.0f);
      return;
    }
    // Start again at the target fill.
    f.head += size_t(avail - d.target);
    d.pos = 1;
    d.playing = true;
    Settle(d, host);
  }
  const double fill = avail - d.pos;
  d.fill_sum += fill;
  ++d.fill_count;
  const double dt = d.last_host >= 0 ? std::min(double(host - d.last_host), 1e9) : 0;
  d.last_host = host;
  double factor;
  if (d.settled_at >= 0 && host < d.settled_at) {
    factor = NoteFill(d.control, fill, dt) * (1 + d.control.trim);
  } else {
    if (d.settled_at >= 0)
      d.kept = std::clamp(d.control.fill, d.target - kKeptBelow * d.rate, d.target + kKeptAbove * d.rate);
    d.settled_at = -1;
    factor = ControlFill(d.control, fill, d.kept, d.rate, dt);
  }
  const double ratio = d.line.ratio * factor;
  const size_t need = size_t(d.pos + (frames - 1) * ratio) + 3;
  if (f.samples.size() - f.head < need) {
    // Run dry: silence until the queue has filled up again (not heard
    // while the server is away).
    if (d.session >= 0) ++d.underruns;
    d.playing = false;
    d.last_host = -1;
    std::fill(out, out + frames, 0.0f);
    return;
  }
  const double pos = ReadQueueAtRatio(f.samples.data() + f.head, d.pos, ratio, out, frames);
  size_t used = size_t(pos) - 1;
  f.head += used;
  d.pos = pos - double(used);
  // Far more than the target (the device stopped a while): late sound is
  // worse than a skip.
  double left = double(f.samples.size() - f.head) - d.pos;
  d.lowest_left = std::min(d.lowest_left, left);
  if (left > d.target + d.max_excess) {
    f.head += size_t(left - d.target);
    d.control.fill = d.target;
    ++d.drops;
  }
}

// A pause's fade, over kFadeFrames, toward `to`.
void Fade(DeviceState& d, float to, float* out, int frames) {
  if (d.gain == to) return;
  const float step = 1.0f / kFadeFrames;
  for (int i = 0; i < frames; ++i) {
    d.gain = to > d.gain ? std::min(to, d.gain + step) : std::max(to, d.gain - step);
    out[i] *= d.gain;
  }
}

// The audio device's callback: reads the queue at the controlled ratio.
void Pull(float* out, int frames) {
  DeviceState& d = Dev();
  const int64_t host = HostSteadyNs();
  Fifo& f = Queue();
  std::lock_guard<std::mutex> lock(f.mutex);
  if (d.rate == 0) {  // still opening
    std::fill(out, out + frames, 0.0f);
    return;
  }
  const int session = HostAudioSession();
  if (session != d.session) {
    // The server went away or came back: its rate and delay are measured
    // anew, and the queue plays again from its target.
    d.session = session;
    d.line = DeviceRate();
    d.line.settle_ns = kRejoinSettleNs;
    d.delay_mean = -1;
    d.playing = false;
  }
  MeasureDevice(d, host, frames);
  if (f.paused && d.gain <= 0) {
    std::fill(out, out + frames, 0.0f);
    return;
  }
  // (A held level is played at the target fill, and a queue that starts
  // playing starts there: what came before is skipped.)
  NoteDelay(d, host, f.held || !d.playing ? d.target : double(f.samples.size() - f.head) - d.pos);
  if (f.skip > 0) {
    f.head += std::min(f.skip, f.samples.size() - f.head);
    f.skip = 0;
    d.last_host = -1;  // the time paused is no interval of the control's
  }
  if (f.held) {
    PlayHeld(d, f, out, frames);
  } else {
    if (d.was_held) {
      // The sound starts, with the queue at its target: the level held until
      // now is skipped or padded, in front.
      size_t avail = f.samples.size() - f.head, target = size_t(d.target);
      if (avail < target) {
        f.samples.insert(f.samples.begin() + long(f.head), target - avail, d.last_out);
      } else {
        f.head += std::min(avail - target, f.held_end > f.head ? f.held_end - f.head : 0);
      }
      Settle(d, host);
    }
    const bool was_playing = d.playing;
    PlayQueued(d, f, out, frames, host);
    if (!was_playing && d.playing) d.gain = 0;  // starting again (a seek, an underrun): faded in
  }
  d.was_held = f.held;
  Fade(d, f.paused ? 0.0f : 1.0f, out, frames);
  if (frames > 0) d.last_out = out[frames - 1];
  if (f.head > (1u << 15)) {
    f.samples.erase(f.samples.begin(), f.samples.begin() + long(f.head));
    f.held_end = f.held_end > f.head ? f.held_end - f.head : 0;
    f.head = 0;
  }
}

// The device's buffer as asked for, not rounded up to a power of two (SDL
// takes any size). At most 16,384 frames (341 ms at 48 kHz).
int BufferFrames(int ms, int rate) { return std::clamp(std::max(1, ms) * rate / 1000, 64, 16384); }

// --record in real time: DIR/realtime.txt, how the clocks went and how the
// device was fed.
void WriteRealTimeLog(const std::string& dir, const AudioState& a, const DeviceState& device) {
  std::string path = (std::filesystem::path(dir) / "realtime.txt").string();
  std::FILE* log = std::fopen(path.c_str(), "w");
  if (!log) return;
  const PaceStats ps = HostPaceStats();
  // The host's time since the machine's began, with what was skipped.
  std::fprintf(log, "machine time: %.6f s\nhost time: %.6f s\n", double(Now()) / 1e9,
               double(HostNow() + ps.skipped_ns) / 1e9);
  std::fprintf(log, "timer ticks: %llu\nBIOS ticks: %u\n", static_cast<unsigned long long>(TicksRun()),
               TickCount() - a.bios_ticks_at_start);
  std::fprintf(log, "AdLib held level: %.6f\n", Opl2HeldLevel());
  std::fprintf(log, "sleeps: %llu\nlatest wake: %.3f ms\nfurthest behind: %.3f ms\n"
               "stalls: %llu, %.3f s skipped\npaused: %.3f s\nseeks: %llu, the longest %.3f s\nmean lead: %.3f ms\n",
               static_cast<unsigned long long>(ps.sleeps), double(ps.max_late_ns) / 1e6,
               double(ps.max_behind_ns) / 1e6, static_cast<unsigned long long>(ps.rebases),
               double(ps.skipped_ns) / 1e9, double(ps.paused_ns) / 1e9, static_cast<unsigned long long>(ps.seeks),
               double(ps.seek_ns) / 1e9, double(HostPaceLeadNs()) / 1e6);
  if (!a.device) {
    std::fprintf(log, "no sound device\n");
    std::fclose(log);
    return;
  }
  DeviceState d;
  {
    std::lock_guard<std::mutex> lock(Queue().mutex);  // the callback may still run
    d = device;
  }
  double seconds = double(HostSteadyNs() - d.first_host) / 1e9;
  std::fprintf(log, "device rate: %d Hz, buffer %d frames\n", a.out_rate, d.buffer_frames);
  std::fprintf(log, "callbacks: %llu, frames: %llu in %.3f s\n",
               static_cast<unsigned long long>(d.callbacks),
               static_cast<unsigned long long>(d.frames), seconds);
  std::fprintf(log, "device frames per second: %.1f over the run, %.1f over the latest second (read at %s)\n",
               d.line.measured, d.measured_rate, d.line.off_nominal ? "the measured rate" : "the nominal rate");
  std::fprintf(log, "input samples per device frame: %.6f (trim %+.4f %%, correction %+.4f %%)\n",
               d.line.ratio * (1 + d.control.trim) * (1 + d.control.correction), 100 * d.control.trim,
               100 * d.control.correction);
  if (d.delay_count > 0) {
    // Where the latency is known (the server's word, or an estimate): the
    // sound's delay, and the picture's against it (frames are shown their
    // delay late, give or take how late their wake came; the delay is less
    // the machine's lead on the host, which the sound's includes).
    const double sound_ms = 1e3 * d.delay_sum / double(d.delay_count);
    std::fprintf(log, "sound heard: %.1f ms after the machine made it (queue and server, %s)\n", sound_ms,
                 HostAudioLatencyFrom().c_str());
    const HeldFrameStats held = DisplayHeldFrameStats();
    if (held.shown > 0)
      std::fprintf(log, "picture after its sound: %.1f ms\n",
                   (held.delay_sum_ns + held.offset_sum_ns) / double(held.shown) / 1e6 +
                       double(HostPaceLeadNs()) / 1e6 - sound_ms);
  }
  const HeldFrameStats held = DisplayHeldFrameStats();
  if (held.shown > 0)
    std::fprintf(log, "frames held: delay %.1f ms, shown %llu, skipped %llu, "
                      "offset mean %.1f ms, earliest %.1f ms, latest %.1f ms\n",
                 double(held.delay_ns) / 1e6, static_cast<unsigned long long>(held.shown),
                 static_cast<unsigned long long>(held.skipped),
                 held.offset_sum_ns / double(held.shown) / 1e6,
                 double(held.earliest_ns) / 1e6, double(held.latest_ns) / 1e6);
  std::fprintf(log, "queue fill: target %.0f, kept at %.0f, mean %.0f samples; the least left after a read %.0f\n",
               d.target, d.kept, d.fill_count ? d.fill_sum / double(d.fill_count) : 0.0,
               std::isfinite(d.lowest_left) ? d.lowest_left : 0.0);
  const uint64_t server_underruns = HostAudioUnderflows();
  std::fprintf(log, "sound server lost: %d times, back %d times\n", HostAudioLosses(),
               HostAudioSession() < 0 ? HostAudioLosses() - 1 : HostAudioLosses());
  std::fprintf(log, "underruns: %llu (the queue's %llu, the server's %llu)\ndropped: %llu\n",
               static_cast<unsigned long long>(d.underruns + server_underruns),
               static_cast<unsigned long long>(d.underruns), static_cast<unsigned long long>(server_underruns),
               static_cast<unsigned long long>(d.drops));
  std::fclose(log);
}

// The queue's fill for a device pulling `frames` at a time. Beyond the
// buffer being read: a second one, for a callback that comes while the
// program is busy, and 20 ms for the machine's swing ahead of the host (up
// to 20 ms in a window, native_pacer.cpp). The web page's worker pulls a
// round of the machine at once (up to 70 ms), which the same holds.
void SetQueueTarget(DeviceState& d, int frames) {
  d.buffer_frames = frames;
  d.target = 2.0 * frames + kHeadlessAudioRateHz / 50;
  d.kept = d.target;
  d.max_excess = std::max(2.0 * frames, kHeadlessAudioRateHz / 5.0);
}

// Opens the host's device (once) and takes its rate as the output rate.
void OpenDevice(AudioState& a) {
  if (!a.device_wanted) return;
  a.device_wanted = false;
  std::string why;
  // The device plays silence until the queue has filled.
  int frames = BufferFrames(a.buffer_ms, kHeadlessAudioRateHz);
  DeviceState& d = Dev();
  SetQueueTarget(d, frames);
  HostAudioFormat got;
  // Opening may take a while: the machine catches up after.
  const bool opened = HostAudioOpen(kHeadlessAudioRateHz, frames, &Pull, &got, &why);
  if (!opened) {
    std::fprintf(stderr, "odemo: no sound device (%s); the show goes on without sound.\n", why.c_str());
    return;
  }
  a.device = true;
  a.rendering = true;
  a.out_rate = got.rate_hz;
  a.dc_r = float(std::exp(-2.0 * M_PI * kDcCutoffHz / a.out_rate));
  {
    std::lock_guard<std::mutex> lock(Queue().mutex);
    // A device that took a larger buffer (SDL's PipeWire driver holds at
    // least 20 ms): the margin follows its callbacks.
    if (got.buffer_frames > frames) SetQueueTarget(d, got.buffer_frames);
    Dev().rate = got.rate_hz;
    g_delay_ns = int64_t((d.target + d.buffer_frames) * double(kNsPerSecond) / got.rate_hz);
  }
}

}  // namespace

void AudioInit(const MachineConfig& config) {
  AudioShutdown();
  AudioState& a = Audio();
  a.running = true;
  a.record_dir = config.record_dir;
  a.device = false;
  a.out_rate = kHeadlessAudioRateHz;
  a.divisor = 0;
  a.pending.clear();
  a.resampled.assign(1 << 14, 0.0f);
  a.batch.clear();
  a.samples_out = 0;
  a.dc_x = a.dc_y = 0;
  a.sound_state = SoundWavState::StandardRate;
  a.last_value = 128;
  a.bios_ticks_at_start = TickCount();
  {
    std::lock_guard<std::mutex> lock(Queue().mutex);
    Queue().samples.clear();
    Queue().head = 0;
    Queue().held = true;
    Queue().held_end = 0;
    Queue().paused = false;
    Queue().skip = 0;
  }
  a.silent = false;
  Dev() = DeviceState();
  g_delay_ns = 0;
  if (!a.record_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(a.record_dir, ec);
  }
  a.video = VideoActive();
  a.buffer_ms = config.audio_buffer_ms > 0 ? config.audio_buffer_ms : kDefaultAudioBufferMs;
  SetTickObserver(&ObserveTick);
  // The host's sound device is opened when the program starts its sound (it
  // reprograms the timer to a mixing rate), so a show without sound neither
  // looks for a device nor warns of its absence. A recording fixes the
  // output rate from the start, so then it is opened at once.
  a.device_wanted = !config.headless;
  if (a.device_wanted && (!a.record_dir.empty() || a.video)) OpenDevice(a);
  a.video_batch.clear();
  if (a.video) VideoSetSound(a.out_rate, Now());
  a.rendering = a.device || !a.record_dir.empty() || a.video;
  a.dc_r = float(std::exp(-2.0 * M_PI * kDcCutoffHz / a.out_rate));
  a.record_from_ns = RecordingStartNs(config);
  a.heard_from = MulDiv(uint64_t(std::max<int64_t>(0, a.record_from_ns - Now())), uint64_t(a.out_rate), kNsPerSecond);
  if (!a.record_dir.empty()) {
    std::string path = (std::filesystem::path(a.record_dir) / "heard.wav").string();
    if (!a.heard_wav.Open(path, uint32_t(a.out_rate), 16)) RecordingFailed("cannot write " + path);
  }
  RateChange(a, PitDivisor0(), Now());
}

void AudioShutdown() {
  AudioState& a = Audio();
  if (!a.running) return;
  const bool device = a.device;
  if (!a.record_dir.empty() && GetClockMode() == ClockMode::Paced) WriteRealTimeLog(a.record_dir, a, Dev());
  // The callback is not running once the device is closed.
  if (device) HostAudioClose();
  a.running = false;
  a.device = false;
  if (a.rendering) {
    Process(a);
    FlushResampler(a);
    if (!device && a.divisor != 0 && a.tick_rate < kMinResampleHz) HoldTo(a, Now(), a.last_level);
  }
  a.batch.clear();
  a.heard_wav.Finish();
  a.sound_wav.Finish();
  if (a.heard_wav.Failed() || a.sound_wav.Failed())
    RecordingFailed("cannot write the sound into " + a.record_dir);
  if (a.video) VideoAddSamples(a.video_batch.data(), a.video_batch.size());
  a.video_batch.clear();
  a.video = false;
}

void AudioPause() {
  std::lock_guard<std::mutex> lock(Queue().mutex);
  Queue().paused = true;
}

void AudioResume(int64_t skip_ns) {
  std::lock_guard<std::mutex> lock(Queue().mutex);
  Queue().paused = false;
  Queue().skip = size_t(std::max<int64_t>(0, skip_ns) * Audio().out_rate / kNsPerSecond);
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
  if (a.resampler && a.record_dir.empty() && !a.video) {
    a.resampler = MakeResampler(double(kPitHz) / a.divisor, a.out_rate);  // at the tick rate
    a.priming = a.device;
    a.prime_level = a.last_level;
  }
  std::lock_guard<std::mutex> lock(Queue().mutex);
  Queue().samples.clear();
  Queue().head = 0;
  Queue().held_end = 0;
  Queue().paused = false;
  Queue().skip = 0;
}

void AudioHandOn() {
  AudioState& a = Audio();
  if (a.running && a.device && a.resampler) Process(a);
}

void NoteSoundValue(uint8_t value) { Audio().last_value = value; }
uint8_t LastSoundValue() { return Audio().last_value; }

bool AudioDeviceOpen() { return Audio().device; }
int64_t AudioDelayNs() {
  if (!Audio().device) return 0;
  return g_delay_ns;
}
int AudioOutputRate() { return Audio().out_rate; }
uint64_t AudioSamplesOut() { return Audio().samples_out; }
uint64_t AudioUnderruns() { return Dev().underruns + HostAudioUnderflows(); }
size_t AudioQueued() {
  Fifo& f = Queue();
  std::lock_guard<std::mutex> lock(f.mutex);
  return f.held ? SIZE_MAX : f.samples.size() - f.head;
}

void AudioDropQueueExcess() {
  DeviceState& d = Dev();
  Fifo& f = Queue();
  std::lock_guard<std::mutex> lock(f.mutex);
  if (f.held || !d.playing) return;
  const double left = double(f.samples.size() - f.head) - d.pos;
  if (left <= d.target) return;
  f.head += size_t(left - d.target);
  d.control.fill = d.target;
  ++d.drops;
}

void AudioTick(int64_t t) {
  AudioState& a = Audio();
  if (!a.running) return;
  uint32_t divisor = PitDivisor0();
  if (divisor != a.divisor) RateChange(a, divisor, t);
  float opl = Opl2Level(t);
  if (a.sound_wav.IsOpen() && a.sound_state != SoundWavState::Ended && t >= a.record_from_ns)
    a.sound_wav.WriteU8(LastSoundValue());
  if (!a.rendering) return;
  float level = kSbGain * SbDspLevel() + kSpeakerGain * SpeakerLevel(t, a.tick_rate) + kOplGain * opl;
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
