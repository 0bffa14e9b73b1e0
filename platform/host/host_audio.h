// The host's audio device: mono float samples pulled by a callback. Natively
// a PulseAudio or pipewire-pulse server's through libpulse (pulse_audio.cpp)
// where one answers, else SDL2's (sdl_audio.cpp, which chooses; the callback
// on the backend's audio thread), Web Audio's
// (page_audio.cpp, on the page's thread) in the web page; node has none.
#pragma once
#include <cstdint>
#include <string>

namespace pc {

using AudioPull = void (*)(float* out, int frames);

struct HostAudioFormat {
  int rate_hz = 0;
  int buffer_frames = 0;
  // How far the machine's sound runs ahead of what the device pulls, as its
  // pulls find it, in frames; -1: as far as the pacer lets the machine run
  // ahead.
  int swing_frames = -1;
};

// Opens the default device quietly (the sound libraries' own complaints are
// kept off the terminal) and starts pulling. False with a reason when there
// is none.
bool HostAudioOpen(int wanted_rate_hz, int buffer_frames, AudioPull pull, HostAudioFormat* got,
                   std::string* why);
// Stops pulling and closes the device; the callback is not running after it.
void HostAudioClose();
// What the device holds until a sample handed to it now is heard, as the
// sound server said at its latest request or, where it tells nothing, as
// estimated from the driver's buffers; -1 where the backend cannot tell.
int64_t HostAudioLatencyNs();
// Where that comes from, in words ("as the server said"); empty with -1.
std::string HostAudioLatencyFrom();
// The server's own underruns, which the queue does not see.
uint64_t HostAudioUnderflows();
// -1 while the sound server is away (the callback then runs in its place,
// unheard), else a number that changes each time it comes back.
int HostAudioSession();
// The times the sound server went away.
int HostAudioLosses();

}  // namespace pc
