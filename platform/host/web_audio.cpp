/*
 * Refuses every request to open audio, with "none" as the reason.
 */
#include "platform/host/sdl_audio.h"

namespace pc {

bool HostAudioOpen(int, int, AudioPull, HostAudioFormat*, std::string* why) {
  *why = "none";
  return false;
}
void HostAudioClose() {}

}  // namespace pc
