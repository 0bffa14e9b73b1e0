// I/O ports. Every in and out goes through here and reaches the emulated
// device that owns the port; an unowned port reads FFh. A flat table holds
// each port's handlers, called straight when the device gives plain
// functions. The machine runs on one thread, so an access takes no lock.
#pragma once
#include <array>
#include <cstdint>
#include <functional>

#include "platform/clock.h"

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

// The flat table In and Out read, inline: a port's handlers when the device
// gave plain functions, else null and its owner (null: unowned).
namespace ports_detail {
struct PortSlot {
  uint8_t (*in)(uint16_t port);
  void (*out)(uint16_t port, uint8_t value);
  const PortDevice* owner;
};
extern std::array<PortSlot, 65536> slots;
uint8_t InThroughOwner(const PortDevice* owner, uint16_t port);
void OutThroughOwner(const PortDevice* owner, uint16_t port, uint8_t value);
}  // namespace ports_detail

inline uint8_t In(uint16_t port) {
  const ports_detail::PortSlot& s = ports_detail::slots[port];
  return s.in ? s.in(port) : ports_detail::InThroughOwner(s.owner, port);
}

inline void Out(uint16_t port, uint8_t value) {
  const ports_detail::PortSlot& s = ports_detail::slots[port];
  if (s.out) s.out(port, value);
  else ports_detail::OutThroughOwner(s.owner, port, value);
}

// A read from inside a polling loop that looks at the bits `mask`: when they
// read as in the previous poll of this port, it first waits for the next
// moment they could change (advancing machine time),
// so polling loops never spin, nor wake for bits they do not look at.
uint8_t PollPort(uint16_t port, uint8_t mask = 0xFF);

}  // namespace pc
