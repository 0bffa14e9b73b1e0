// I/O ports. Every in and out goes through here and reaches the emulated
// device that owns the port; an unowned port reads FFh. A flat table holds
// each port's handlers, called straight when the device gives plain
// functions; the machine lock (clock.h) is the only lock, so an access takes
// none of its own. An access by the program first lets the
// timer ticks that are due run (clock.h, Observe).
#pragma once
#include <cstdint>
#include <functional>

namespace pc {

struct PortDevice {
  std::function<uint8_t(uint16_t port)> in;
  std::function<void(uint16_t port, uint8_t value)> out;
  // Machine time at which the bits `mask` of a read of `port` may next read
  // differently (INT64_MAX when only a write can change them); for PollPort.
  std::function<int64_t(uint16_t port, uint8_t mask)> next_change;
};

void PortsInit();
// Gives the ports first..last to a device (replacing an earlier owner).
void MapPorts(uint16_t first, uint16_t last, PortDevice device);
void UnmapPorts(uint16_t first, uint16_t last);

uint8_t In(uint16_t port);
void Out(uint16_t port, uint8_t value);

// A read from inside a polling loop that looks at the bits `mask`: when they
// read as in the previous poll of this port, it first waits for the next
// moment they could change (sleeping in real time, advancing virtual time),
// so polling loops never spin, nor wake for bits they do not look at.
uint8_t PollPort(uint16_t port, uint8_t mask = 0xFF);

}  // namespace pc
