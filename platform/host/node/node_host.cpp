// The node build's host: it runs headless only, with no window or sound
// device to open.
#include "platform/devices/display.h"
#include "platform/host/host_audio.h"

namespace pc {

std::unique_ptr<DisplayBackend> MakeWindowBackend(const MachineConfig&) { return nullptr; }

bool HostAudioOpen(int, int, AudioPull, HostAudioFormat*, std::string* why) {
  *why = "none in node";
  return false;
}
void HostAudioClose() {}
int64_t HostAudioLatencyNs() { return -1; }
uint64_t HostAudioUnderflows() { return 0; }
int HostAudioSession() { return 0; }
std::string HostAudioLatencyFrom() { return ""; }
int HostAudioLosses() { return 0; }

}  // namespace pc
