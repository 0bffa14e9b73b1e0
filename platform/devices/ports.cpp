#include "platform/devices/ports.h"

#include <array>
#include <climits>
#include <deque>

#include "platform/clock.h"

namespace pc {
namespace {

struct PortsState {
  std::array<const PortDevice*, 65536> owner{};
  std::deque<PortDevice> devices;  // a deque keeps the owners' addresses
  std::array<int16_t, 65536> last_poll{};
};

PortsState& P() {
  static PortsState* state = new PortsState();
  return *state;
}

}  // namespace

void PortsInit() {
  PortsState& p = P();
  p.owner.fill(nullptr);
  p.last_poll.fill(-1);
  p.devices.clear();
}

void MapPorts(uint16_t first, uint16_t last, PortDevice device) {
  PortsState& p = P();
  p.devices.push_back(std::move(device));
  const PortDevice* d = &p.devices.back();
  for (uint32_t port = first; port <= last; ++port) p.owner[port] = d;
}

void UnmapPorts(uint16_t first, uint16_t last) {
  PortsState& p = P();
  for (uint32_t port = first; port <= last; ++port) p.owner[port] = nullptr;
}

uint8_t In(uint16_t port) {
  Observe();
  const PortDevice* d = P().owner[port];
  return d && d->in ? d->in(port) : 0xFF;
}

void Out(uint16_t port, uint8_t value) {
  Observe();
  const PortDevice* d = P().owner[port];
  if (d && d->out) d->out(port, value);
}

uint8_t PollPort(uint16_t port, uint8_t mask) {
  PortsState& p = P();
  uint8_t v = In(port);
  if (p.last_poll[port] >= 0 && (p.last_poll[port] & mask) == (v & mask)) {
    const PortDevice* d = p.owner[port];
    int64_t next = d && d->next_change ? d->next_change(port, mask) : INT64_MAX;
    // A port nothing will change: let a little time pass all the same.
    if (next == INT64_MAX) next = Now() + 1'000'000;
    IdleUntil(next);
    v = In(port);
  }
  p.last_poll[port] = v;
  return v;
}

}  // namespace pc
