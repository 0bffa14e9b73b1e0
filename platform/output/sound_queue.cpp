#include "platform/output/sound_queue.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/host/host_audio.h"
#include "platform/host/host_clock.h"
#include "platform/output/audio_out.h"
#include "platform/output/queue_reader.h"

namespace pc {
namespace {

// The device's consumption over the latest second, for realtime.txt: the
// rate it is read at comes from device_rate.h and fill_control.h.
constexpr int64_t kRateSpanNs = 1'000'000'000;

// A pause fades the sound out and in over this many device frames (5 ms).
constexpr int kFadeFrames = kHeadlessAudioRateHz / 200;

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

// A step in the fill taken back (AbsorbStep): n samples dropped (n > 0) or
// repeated (n < 0) just past the read position, crossfaded over kStepFade so
// that the seam is not heard. False where the queue holds too few.
constexpr size_t kStepFade = kHeadlessAudioRateHz / 200;  // 5 ms
bool StepQueue(DeviceState& d, Fifo& f, double n) {
  const size_t k = f.head + size_t(d.pos) + 2, count = size_t(std::fabs(n));
  if (count == 0 || k + count + kStepFade > f.samples.size()) return false;
  float* s = f.samples.data();
  if (n > 0) {
    // From the samples dropped into those that follow (from the end, as
    // the two runs overlap where fewer are dropped than faded).
    for (size_t j = kStepFade; j-- > 0;) {
      const float w = (float(j) + 0.5f) / float(kStepFade);
      s[k + count + j] = s[k + j] * (1 - w) + s[k + count + j] * w;
    }
    f.samples.erase(f.samples.begin() + long(k), f.samples.begin() + long(k + count));
    d.step_dropped += count;
  } else {
    // A copy of the next `count` in front; its end fades into them again.
    const std::vector<float> again(s + k, s + k + count);
    f.samples.insert(f.samples.begin() + long(k), again.begin(), again.end());
    s = f.samples.data();
    for (size_t j = 0; j < kStepFade; ++j) {
      const float w = (float(j) + 0.5f) / float(kStepFade);
      s[k + count + j] = s[k + 2 * count + j] * (1 - w) + s[k + count + j] * w;
    }
    d.step_repeated += count;
  }
  ++d.steps;
  return true;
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
    // A device's bursts move the smoothed fill by up to half a buffer.
    const bool was_absorbing = d.control.absorb_ns > 0;
    const double n = AbsorbStep(d.control, d.kept, d.rate, 0.5 * d.buffer_frames / d.rate);
    if (n != 0 && !StepQueue(d, f, n)) d.control.fill += n;
    // The frames asked for stepped too: the device's rate is measured anew.
    if (!was_absorbing && d.control.absorb_ns > 0) RestartLine(d.line);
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

}  // namespace

void QueueInit() {
  {
    Fifo& f = Queue();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.samples.clear();
    f.head = 0;
    f.held = true;
    f.held_end = 0;
    f.paused = false;
    f.skip = 0;
  }
  Dev() = DeviceState();
  g_delay_ns = 0;
}

namespace {

// The queue's fill for a device pulling `frames` at a time. Beyond the
// buffer being read: a second one, for a callback that comes while the
// program is busy, and the machine's swing ahead of the host as the device
// finds it (`swing_frames`; -1: 20 ms, as far as a window's pacer lets the
// machine run ahead, native_pacer.cpp).
void SetQueueTarget(DeviceState& d, int frames, int swing_frames = -1) {
  d.buffer_frames = frames;
  d.target = 2.0 * frames + (swing_frames < 0 ? kHeadlessAudioRateHz / 50 : swing_frames);
  d.kept = d.target;
  d.max_excess = std::max(2.0 * frames, kHeadlessAudioRateHz / 5.0);
}

}  // namespace

bool QueueOpenDevice(int buffer_ms, int* rate_hz) {
  std::string why;
  // The device plays silence until the queue has filled.
  int frames = BufferFrames(buffer_ms, kHeadlessAudioRateHz);
  DeviceState& d = Dev();
  SetQueueTarget(d, frames);
  HostAudioFormat got;
  // Opening may take a while: the machine catches up after.
  const bool opened = HostAudioOpen(kHeadlessAudioRateHz, frames, &Pull, &got, &why);
  if (!opened) {
    std::fprintf(stderr, "odemo: no sound device (%s); the show goes on without sound.\n", why.c_str());
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(Queue().mutex);
    // As the device took it: a larger buffer (SDL's PipeWire driver holds at
    // least 20 ms) and the swing its pulls find.
    SetQueueTarget(d, std::max(frames, got.buffer_frames), got.swing_frames);
    d.rate = got.rate_hz;
    g_delay_ns = int64_t((d.target + d.buffer_frames) * double(kNsPerSecond) / got.rate_hz);
  }
  *rate_hz = got.rate_hz;
  return true;
}

void QueueCloseDevice() { HostAudioClose(); }

void QueuePush(const float* samples, size_t n, bool held) {
  Fifo& f = Queue();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.samples.insert(f.samples.end(), samples, samples + n);
  f.held = held;
  if (f.held) f.held_end = f.samples.size();
}

void QueuePause() {
  std::lock_guard<std::mutex> lock(Queue().mutex);
  Queue().paused = true;
}

void QueueResume(size_t skip) {
  std::lock_guard<std::mutex> lock(Queue().mutex);
  Queue().paused = false;
  Queue().skip = skip;
}

void QueueRestart() {
  Fifo& f = Queue();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.samples.clear();
  f.head = 0;
  f.held_end = 0;
  f.paused = false;
  f.skip = 0;
}

int64_t QueueDelayNs() { return g_delay_ns; }

DeviceState QueueDeviceState() {
  std::lock_guard<std::mutex> lock(Queue().mutex);  // the callback may still run
  return Dev();
}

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
  // Kept there: a fill settled above it (at the start) would otherwise be
  // brought back, and the cut undone.
  f.head += size_t(left - d.target);
  d.control.fill = d.target;
  d.kept = d.target;
  ++d.drops;
}

}  // namespace pc
