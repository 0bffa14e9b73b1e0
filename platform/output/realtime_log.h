// --record in real time: DIR/realtime.txt tells how the clocks went and how
// the device was fed: machine and host time, timer and BIOS ticks, the
// AdLib's held level, the pacer's sleeps, the device's rate and ratio, its
// queue's fill, the picture's delay against the sound, underruns and skips.
#pragma once
#include <cstdint>
#include <string>

namespace pc {

// What the machine's side of the sound knows of the run.
struct RealTimeLogInput {
  bool device = false;  // a sound device was open
  int out_rate = 0;
  uint32_t bios_ticks_at_start = 0;
};

// Before the device closes (the queue's state is read under its lock).
void WriteRealTimeLog(const std::string& dir, const RealTimeLogInput& a);

}  // namespace pc
