// The web page's sound: a Web Audio context (started by the page on the
// first click or key, as browsers ask) whose worklet (web/sound.js) plays a
// ring of mono samples at the context's rate. The worker fills the ring by
// pulling from the audio output as a device would, half a buffer at a time,
// so the pulls follow the worklet's own rate, which the audio output
// measures and follows as it does a device's.
//
// The ring is kept short, as every sample in it delays the sound and the
// frames shown with it: a little more than what the context takes at once,
// topped up by a few pulls whenever it is down to that. The worklet wakes
// the worker then, on the context's own clock (a timer of the worker's
// would wake late now and then, and the ring run dry); while the machine
// runs, the pacer tops it up as it reads the page's clock.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/output/audio_out.h"
#include "platform/host/host_audio.h"
#include "platform/host/page/page_host.h"

namespace pc {
namespace {

// The ring is topped up to this much sound beyond its low mark: what the
// context takes at once and a margin for the worker's wake.
constexpr double kRingFillMs = 20;
constexpr double kRingMarginMs = 6;
// Before the worklet begins, the ring is filled with this much more: as it
// starts, the context takes its device's whole buffer at once (100 ms or
// more on some systems), faster than the worker hears of it and tops the
// ring up. The worklet begins once the ring holds it.
constexpr double kStartReserveMs = 150;
// As the music starts (the level held until then gives way to tick-rate
// sound), the ring gets this much of the held level in front of it: the
// program's first scene then keeps the machine a while (up to a few hundred
// ms in a slow or busy browser), in which it makes no sound. The frames,
// shown with their sound, wait as long.
constexpr double kMusicPadMs = 300;
// This long after the music has started playing, the first scene is behind:
// the queue before the ring is cut back to its fill, and the delay that the
// pad and the start added is gone.
constexpr double kMusicSettledMs = 4000;

struct PageAudioState {
  AudioPull pull = nullptr;
  int rate = 0;
  int pull_frames = 0;  // half the device's buffer
  std::vector<float> buffer;
  bool music = false;      // tick-rate sound, not a held level
  double music_ms = NAN;   // when the music started playing (NaN: not yet)
  bool settled = false;    // the queue cut back since
  // The context's plays: one more each time it starts again after it was
  // suspended (the audio output then measures its rate anew, as after a
  // sound server's return).
  int session = 0;
  bool playing = false, played = false;
};
PageAudioState g_audio;

EM_JS(int, page_audio_open, (int frames), {
  return Module.odemoPage.openAudio(frames);
});
EM_JS(void, page_audio_close, (), { Module.odemoPage.closeAudio(); });
// Samples in the ring, whether the worklet is playing it, and how many it
// takes at once.
EM_JS(int, page_audio_level, (), { return Module.odemoPage.soundLevel(); });
EM_JS(int, page_audio_burst, (), { return Module.odemoPage.soundBurst(); });
// For the page's status: the times the queue before the ring ran dry, and
// the samples it holds (-1 while a held level plays).
EM_JS(void, page_audio_queue, (double underruns, double queued), {
  Module.odemoPage.soundQueue(underruns, queued);
});
EM_JS(int, page_audio_playing, (), { return Module.odemoPage.soundPlaying(); });
// Whether the worklet began to play the ring; the ring filled for its start.
EM_JS(int, page_audio_begun, (), { return Module.odemoPage.soundBegun(); });
EM_JS(void, page_audio_ready, (), { Module.odemoPage.soundReady(); });
// The level at which the worklet wakes the worker to top the ring up.
EM_JS(void, page_audio_low, (int frames), { Module.odemoPage.soundLow(frames); });
// The samples to the ring (HEAPF32 here is the memory's current view), the
// last of them made at machine time `time_ns`.
EM_JS(void, page_audio_deliver, (const float* samples, int frames, double time_ns, int held), {
  Module.odemoPage.deliverSound(HEAPF32.subarray(samples >> 2, (samples >> 2) + frames), time_ns,
                                held);
});

}  // namespace

bool HostAudioOpen(int, int buffer_frames, AudioPull pull, HostAudioFormat* got,
                   std::string* why) {
  int rate = page_audio_open(buffer_frames);
  if (rate <= 0) {
    *why = "no Web Audio in this browser";
    return false;
  }
  g_audio.pull = pull;
  g_audio.rate = rate;
  g_audio.session = 0;
  g_audio.playing = g_audio.played = false;
  g_audio.pull_frames = std::max(64, buffer_frames / 2);
  g_audio.buffer.assign(size_t(g_audio.pull_frames), 0.0f);
  got->rate_hz = rate;
  got->buffer_frames = buffer_frames;
  // The worker tops the ring up while the machine waits for the page's clock
  // (at its frames and its looks at the keyboard): the queue it pulls from
  // then holds no lead to swing by, and the ring keeps its own margin.
  got->swing_frames = 0;
  return true;
}

void HostAudioClose() {
  page_audio_close();
  g_audio.pull = nullptr;
}
int64_t HostAudioLatencyNs() { return -1; }
uint64_t HostAudioUnderflows() { return 0; }
int HostAudioSession() { return g_audio.session; }
std::string HostAudioLatencyFrom() { return ""; }
int HostAudioLosses() { return 0; }

double PageAudioFeed(double now_ms) {
  PageAudioState& a = g_audio;
  if (!a.pull) return INFINITY;
  const int frames = a.pull_frames;
  const bool playing = page_audio_playing(), begun = page_audio_begun();
  if (playing && !a.playing && a.played) ++a.session;
  a.playing = playing;
  a.played |= playing;
  const bool music = AudioQueued() != SIZE_MAX;
  if (music && !a.music) {
    std::fill(a.buffer.begin(), a.buffer.end(), a.buffer.back());
    for (int n = 0; n < int(kMusicPadMs * a.rate / 1000); n += frames)
      page_audio_deliver(a.buffer.data(), frames, double(Now()), 1);
    a.music_ms = NAN;
    a.settled = false;
  }
  a.music = music;
  if (music && begun && std::isnan(a.music_ms)) a.music_ms = now_ms;
  if (!a.settled && now_ms - a.music_ms >= kMusicSettledMs) {
    a.settled = true;
    AudioDropQueueExcess();
  }
  const int low = page_audio_burst() + int(kRingMarginMs * a.rate / 1000);
  page_audio_low(low);
  const int wanted = low + std::max(frames, int(kRingFillMs * a.rate / 1000)) +
                     (begun ? 0 : int(kStartReserveMs * a.rate / 1000));
  int level = page_audio_level();
  // A pull the queue cannot fill would run it dry: silence until it has
  // filled up again. Its read ratio is within a few per cent of one.
  const size_t full_pull = size_t(frames + frames / 16 + 4);
  for (; level + frames <= wanted && AudioQueued() >= full_pull; level += frames) {
    a.pull(a.buffer.data(), frames);
    // What the queue still holds was made after the last sample pulled.
    const size_t queued = AudioQueued();
    page_audio_deliver(a.buffer.data(), frames,
                       queued == SIZE_MAX ? double(Now()) : double(Now()) - double(queued) * double(kNsPerSecond) / a.rate,
                       queued == SIZE_MAX);
  }
  if (!begun && level + frames > wanted) page_audio_ready();
  if (!playing) {
    // A context that does not play yet (no click) reads nothing: what the
    // queue holds beyond a round is dropped, or it would grow without end.
    const size_t keep = full_pull + size_t(kRingFillMs * a.rate / 1000);
    for (size_t queued; (queued = AudioQueued()) != SIZE_MAX && queued > keep;)
      a.pull(a.buffer.data(), frames);
  }
  const size_t queued = AudioQueued();
  page_audio_queue(double(AudioUnderruns()), queued == SIZE_MAX ? -1.0 : double(queued));
  if (!playing) return INFINITY;
  // Woken again when that little is left, so that the ring does not run dry
  // while the worker sleeps; with the queue short, once half a buffer has
  // played.
  return now_ms + std::max(level - low, frames) * 1000.0 / a.rate;
}

double PageSoundDelayMs(int64_t time_ns) {
  if (!g_audio.pull || !page_audio_playing()) return NAN;
  const size_t queued = AudioQueued();
  if (queued == SIZE_MAX) return NAN;
  return (double(queued) + page_audio_level()) * 1000.0 / g_audio.rate - double(Now() - time_ns) / 1e6;
}

}  // namespace pc
