// I/O ports. Every in and out goes through here and reaches the emulated
// device that owns the port; an unowned port reads FFh.
#pragma once
#include <cstdint>
#include <functional>

namespace pc {

struct PortDevice {
  std::function<uint8_t(uint16_t port)> in;
  std::function<void(uint16_t port, uint8_t value)> out;
  // Machine time at which a read of `port` may next give another value
  // (INT64_MAX when only a write can change it); used by PollPort.
  std::function<int64_t(uint16_t port)> next_change;
};

void PortsInit();
// Gives the ports first..last to a device (replacing an earlier owner).
void MapPorts(uint16_t first, uint16_t last, PortDevice device);
void UnmapPorts(uint16_t first, uint16_t last);

uint8_t In(uint16_t port);
void Out(uint16_t port, uint8_t value);

// A read from inside a polling loop: when it gives the same value as the
// previous poll of this port, it first waits for the next moment the port
// could change (sleeping in real time, advancing virtual time), so polling
// loops never spin.
uint8_t PollPort(uint16_t port);

}  // namespace pc
