// The host audio device (platform/host/host_audio.h): a PulseAudio or
// pipewire-pulse server through libpulse where one answers and SDL is not
// asked for another driver (SDL_AUDIODRIVER), else SDL2's.
#include "platform/host/host_audio.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/native/pulse_audio.h"

namespace pc {
namespace {

SDL_AudioDeviceID g_device = 0;
AudioPull g_pull = nullptr;

void Callback(void*, Uint8* stream, int len) {
  g_pull(reinterpret_cast<float*>(stream), len / int(sizeof(float)));
}

// Standard error sent to /dev/null while the sound libraries look for a
// device: ALSA prints a screenful when there is none.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(2);
    int null = open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && null >= 0) dup2(null, 2);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, 2);
      close(saved_);
    }
  }

 private:
  int saved_ = -1;
};

}  // namespace

bool HostAudioOpen(int wanted_rate_hz, int buffer_frames, AudioPull pull, HostAudioFormat* got,
                   std::string* why) {
  HostAudioClose();
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  if (!driver || !*driver || std::strcmp(driver, "pulseaudio") == 0 || std::strcmp(driver, "pulse") == 0) {
    std::string pulse_why;
    if (PulseAudioOpen(wanted_rate_hz, buffer_frames, pull, got, &pulse_why)) return true;
  }
  QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *why = SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = wanted_rate_hz;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = Uint16(buffer_frames);
  want.callback = Callback;
  g_pull = pull;
  g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (g_device == 0) {
    *why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  got->rate_hz = have.freq;
  got->buffer_frames = have.samples;
  SDL_PauseAudioDevice(g_device, 0);
  return true;
}

void HostAudioClose() {
  PulseAudioClose();
  if (g_device == 0) return;
  QuietStderr quiet;
  SDL_CloseAudioDevice(g_device);
  g_device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int64_t HostAudioLatencyNs() { return PulseAudioIsOpen() ? PulseAudioLatencyNs() : -1; }
uint64_t HostAudioUnderflows() { return PulseAudioUnderflows(); }
int HostAudioSession() { return PulseAudioIsOpen() ? PulseAudioSession() : 0; }

}  // namespace pc
