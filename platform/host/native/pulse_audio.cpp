// The host audio device on a PulseAudio server (PipeWire's pipewire-pulse
// speaks the same protocol) through libpulse: the server's own latency and
// underflows are known here, which SDL does not report. When the server goes
// away, a keeper thread stands in for it (stand_in.h) until it is back.
#include "platform/host/native/pulse_audio.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/host/native/stand_in.h"

namespace pc {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kConnectTimeout = std::chrono::seconds(2);

struct Connection {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
};

struct PulseState {
  Connection c;
  AudioPull pull = nullptr;
  int rate = 0;
  int buffer_frames = 0;
  std::vector<float> buf;  // the mainloop's thread
  StandIn stand_in;        // the keeper
  std::atomic<int64_t> latency_ns{-1};
  std::atomic<uint64_t> underflows{0};
  std::atomic<bool> lost{false};
  std::atomic<int> losses{0}, rejoins{0};
  bool ready = false;  // the context and stream came up (under the mainloop's lock)
};

PulseState& Pulse() {
  static PulseState* state = new PulseState();
  return *state;
}

void Lost() {
  PulseState& p = Pulse();
  if (!p.ready || p.lost.exchange(true)) return;
  p.latency_ns = -1;
  std::lock_guard<std::mutex> lock(p.stand_in.mutex);
  p.stand_in.cv.notify_all();
}

void ContextState(pa_context* c, void* loop) {
  switch (pa_context_get_state(c)) {
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      Lost();
      [[fallthrough]];
    case PA_CONTEXT_READY:
      pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
      break;
    default:
      break;
  }
}

void StreamState(pa_stream* s, void* loop) {
  switch (pa_stream_get_state(s)) {
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      Lost();
      [[fallthrough]];
    case PA_STREAM_READY:
      pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
      break;
    default:
      break;
  }
}

// The server asks for `bytes`: the latency first (what is queued there
// until a sample written now is heard), then the queue's samples.
void Write(pa_stream* s, size_t bytes, void*) {
  PulseState& p = Pulse();
  pa_usec_t usec = 0;
  int negative = 0;
  if (pa_stream_get_latency(s, &usec, &negative) == 0) p.latency_ns = negative ? 0 : int64_t(usec) * 1000;
  size_t frames = bytes / sizeof(float);
  while (frames > 0) {
    const size_t n = std::min(frames, p.buf.size());
    p.pull(p.buf.data(), int(n));
    pa_stream_write(s, p.buf.data(), n * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
    frames -= n;
  }
}

void Underflow(pa_stream*, void*) { ++Pulse().underflows; }

void Disconnect(Connection& c) {
  if (!c.loop) return;
  pa_threaded_mainloop_lock(c.loop);
  if (c.stream) {
    pa_stream_set_write_callback(c.stream, nullptr, nullptr);
    pa_stream_set_state_callback(c.stream, nullptr, nullptr);
    pa_stream_disconnect(c.stream);
    pa_stream_unref(c.stream);
  }
  if (c.context) {
    pa_context_set_state_callback(c.context, nullptr, nullptr);
    pa_context_disconnect(c.context);
    pa_context_unref(c.context);
  }
  pa_threaded_mainloop_unlock(c.loop);
  pa_threaded_mainloop_stop(c.loop);
  pa_threaded_mainloop_free(c.loop);
  c = Connection{};
}

// Waits (the mainloop locked) until `ready` says yes or no, or the timeout.
template <typename Ready>
bool WaitFor(pa_threaded_mainloop* loop, Ready ready) {
  const auto end = Clock::now() + kConnectTimeout;
  for (;;) {
    const int r = ready();
    if (r != 0) return r > 0;
    if (Clock::now() >= end) return false;
    pa_threaded_mainloop_wait(loop);
  }
}

// Connects to the default server and starts a mono float stream at `rate`
// with `buffer_frames` of latency asked for.
bool Connect(PulseState& p, std::string* why) {
  Connection& c = p.c;
  c.loop = pa_threaded_mainloop_new();
  if (!c.loop) {
    *why = "no memory for the sound server's loop";
    return false;
  }
  c.context = pa_context_new(pa_threaded_mainloop_get_api(c.loop), "odemo");
  pa_context_set_state_callback(c.context, ContextState, c.loop);
  p.ready = false;
  if (pa_context_connect(c.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(c.loop) < 0) {
    *why = pa_strerror(pa_context_errno(c.context));
    Disconnect(c);
    return false;
  }
  pa_threaded_mainloop_lock(c.loop);
  bool ok = WaitFor(c.loop, [&] {
    pa_context_state_t s = pa_context_get_state(c.context);
    return s == PA_CONTEXT_READY ? 1 : PA_CONTEXT_IS_GOOD(s) ? 0 : -1;
  });
  if (ok) {
    pa_sample_spec format{PA_SAMPLE_FLOAT32NE, uint32_t(p.rate), 1};
    c.stream = pa_stream_new(c.context, "odemo", &format, nullptr);
    ok = c.stream != nullptr;
  }
  if (ok) {
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(p.buffer_frames * sizeof(float));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    pa_stream_set_state_callback(c.stream, StreamState, c.loop);
    pa_stream_set_write_callback(c.stream, Write, nullptr);
    pa_stream_set_underflow_callback(c.stream, Underflow, nullptr);
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                         PA_STREAM_AUTO_TIMING_UPDATE);
    ok = pa_stream_connect_playback(c.stream, nullptr, &attr, flags, nullptr, nullptr) == 0 &&
         WaitFor(c.loop, [&] {
           pa_stream_state_t s = pa_stream_get_state(c.stream);
           return s == PA_STREAM_READY ? 1 : PA_STREAM_IS_GOOD(s) ? 0 : -1;
         });
  }
  if (!ok) *why = pa_strerror(pa_context_errno(c.context));
  p.ready = ok;
  pa_threaded_mainloop_unlock(c.loop);
  if (!ok) Disconnect(c);
  return ok;
}

// Waits for the server to go away, then stands in for it until it is back
// (stand_in.h). Ends when the device closes.
void Keep() {
  PulseState& p = Pulse();
  StandIn& s = p.stand_in;
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    s.cv.wait(lock, [&] { return s.closing || p.lost; });
    if (s.closing) return;
    ++p.losses;
    lock.unlock();
    Disconnect(p.c);
    lock.lock();
    const bool back = StandInUntilBack(s, lock, [&] {
      std::string why;
      p.lost = false;
      const bool ok = Connect(p, &why);
      if (!ok) p.lost = true;
      return ok;
    });
    if (!back) return;
    ++p.rejoins;
  }
}

}  // namespace

bool PulseAudioOpen(int wanted_rate_hz, int buffer_frames, AudioPull pull, HostAudioFormat* got,
                    std::string* why) {
  PulseAudioClose();
  PulseState& p = Pulse();
  p.pull = pull;
  p.rate = wanted_rate_hz;
  p.buffer_frames = buffer_frames;
  p.buf.assign(size_t(buffer_frames), 0.0f);
  p.underflows = 0;
  p.latency_ns = -1;
  p.lost = false;
  p.losses = 0;
  p.rejoins = 0;
  if (!Connect(p, why)) return false;
  StandInStart(p.stand_in, pull, wanted_rate_hz, buffer_frames, Keep);
  got->rate_hz = wanted_rate_hz;
  got->buffer_frames = buffer_frames;
  return true;
}

void PulseAudioClose() {
  PulseState& p = Pulse();
  if (!p.stand_in.keeper.joinable()) return;
  StandInStop(p.stand_in);
  p.ready = false;
  Disconnect(p.c);
}

bool PulseAudioIsOpen() { return Pulse().stand_in.keeper.joinable(); }
int64_t PulseAudioLatencyNs() { return Pulse().latency_ns; }
uint64_t PulseAudioUnderflows() { return Pulse().underflows; }
int PulseAudioLosses() { return Pulse().losses; }
int PulseAudioSession() { return Pulse().lost ? -1 : Pulse().rejoins.load(); }

}  // namespace pc
