// The web page's sound: a Web Audio context (started by the page on the
// first click or key, as browsers ask) whose worklet (web/sound.js) plays a
// ring of mono samples at the context's rate. The worker fills the ring a
// device buffer at a time, pulled from the audio output as a device would,
// whenever it wakes and the ring holds less than two buffers; the pulls then
// follow the worklet's own rate, which the audio output measures and
// follows as it does a device's.
#include <emscripten.h>

#include <cmath>
#include <vector>

#include "platform/host/host_audio.h"
#include "platform/host/page_host.h"

namespace pc {
namespace {

// The ring the worklet reads: samples written and not yet read.
constexpr int kRingLowBuffers = 2;

struct PageAudioState {
  AudioPull pull = nullptr;
  int rate = 0;
  int buffer_frames = 0;
  std::vector<float> buffer;
};
PageAudioState g_audio;

EM_JS(int, page_audio_open, (int frames), {
  return Module.odemoPage.openAudio(frames);
});
EM_JS(void, page_audio_close, (), { Module.odemoPage.closeAudio(); });
// Samples in the ring, and whether the worklet is playing it.
EM_JS(int, page_audio_level, (), { return Module.odemoPage.soundLevel(); });
EM_JS(int, page_audio_playing, (), { return Module.odemoPage.soundPlaying(); });
// The samples to the ring (HEAPF32 here is the memory's current view).
EM_JS(void, page_audio_deliver, (const float* samples, int frames), {
  Module.odemoPage.deliverSound(HEAPF32.subarray(samples >> 2, (samples >> 2) + frames));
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
  g_audio.buffer_frames = buffer_frames;
  g_audio.buffer.assign(size_t(buffer_frames), 0.0f);
  got->rate_hz = rate;
  got->buffer_frames = buffer_frames;
  return true;
}

void HostAudioClose() {
  page_audio_close();
  g_audio.pull = nullptr;
}

double PageAudioFeed(double now_ms) {
  PageAudioState& a = g_audio;
  if (!a.pull) return INFINITY;
  const int frames = a.buffer_frames;
  int level = page_audio_level();
  for (; level < kRingLowBuffers * frames; level += frames) {
    a.pull(a.buffer.data(), frames);
    page_audio_deliver(a.buffer.data(), frames);
  }
  if (!page_audio_playing()) return INFINITY;
  // Woken again when a buffer is left: the ring never runs dry while the
  // worker sleeps.
  return now_ms + double(level - frames) * 1000.0 / a.rate;
}

}  // namespace pc
