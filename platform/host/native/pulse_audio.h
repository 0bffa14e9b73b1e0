// The host audio device on a PulseAudio or pipewire-pulse server
// (pulse_audio.cpp); host_audio.h's backend where such a server is there.
#pragma once
#include <cstdint>
#include <string>

#include "platform/host/host_audio.h"

namespace pc {

// False with a reason when no server answers.
bool PulseAudioOpen(int wanted_rate_hz, int buffer_frames, AudioPull pull, HostAudioFormat* got,
                    std::string* why);
void PulseAudioClose();
bool PulseAudioIsOpen();
// What the server holds until a sample written now is heard, as it said at
// its latest request; -1 before it said, and while it is away.
int64_t PulseAudioLatencyNs();
// The server's own underruns of the stream.
uint64_t PulseAudioUnderflows();
// -1 while the server is away, else the times it came back.
int PulseAudioSession();
// The times it went away.
int PulseAudioLosses();

}  // namespace pc
