// The host's audio device: mono float samples pulled by a callback. SDL2's
// (sdl_audio.cpp, the callback on SDL's audio thread) natively, Web Audio's
// (page_audio.cpp, on the page's thread) in the web page; node has none.
#pragma once
#include <string>

namespace pc {

using AudioPull = void (*)(float* out, int frames);

struct HostAudioFormat {
  int rate_hz = 0;
  int buffer_frames = 0;
};

// Opens the default device quietly (the sound libraries' own complaints are
// kept off the terminal) and starts pulling. False with a reason when there
// is none.
bool HostAudioOpen(int wanted_rate_hz, int buffer_frames, AudioPull pull, HostAudioFormat* got,
                   std::string* why);
// Stops pulling and closes the device; the callback is not running after it.
void HostAudioClose();

}  // namespace pc
