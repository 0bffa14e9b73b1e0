// The web page's sound: a Web Audio context (started by the page on the
// first click or key, as browsers ask) whose script processor pulls mono
// samples at the context's rate.
#include <emscripten.h>

#include <algorithm>
#include <vector>

#include "platform/host/host_audio.h"

namespace pc {
namespace {

AudioPull g_pull = nullptr;
std::vector<float> g_buffer;

EM_JS(int, page_audio_open, (int frames), {
  return Module.odemoPage.openAudio(frames);
});
EM_JS(void, page_audio_close, (), { Module.odemoPage.closeAudio(); });
// The samples to the page (HEAPF32 here is the memory's current view).
EM_JS(void, page_audio_deliver, (const float* samples, int frames), {
  Module.odemoPage.deliverSound(HEAPF32.subarray(samples >> 2, (samples >> 2) + frames));
});

}  // namespace

bool HostAudioOpen(int, int buffer_frames, AudioPull pull, HostAudioFormat* got,
                   std::string* why) {
  g_pull = pull;
  int rate = page_audio_open(buffer_frames);
  if (rate <= 0) {
    *why = "no Web Audio in this browser";
    g_pull = nullptr;
    return false;
  }
  got->rate_hz = rate;
  got->buffer_frames = buffer_frames;
  return true;
}

void HostAudioClose() {
  page_audio_close();
  g_pull = nullptr;
}

}  // namespace pc

// The script processor's request for `frames` samples, answered through
// the page's deliverSound.
extern "C" EMSCRIPTEN_KEEPALIVE void page_audio_pull(int frames) {
  pc::g_buffer.resize(size_t(frames));
  if (pc::g_pull) pc::g_pull(pc::g_buffer.data(), frames);
  else std::fill(pc::g_buffer.begin(), pc::g_buffer.end(), 0.0f);
  pc::page_audio_deliver(pc::g_buffer.data(), frames);
}
