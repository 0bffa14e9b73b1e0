#include "platform/devices/ports.h"

#include <climits>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace pc {
namespace {

struct PortsState {
  std::vector<int> owner = std::vector<int>(65536, -1);
  std::vector<PortDevice> devices;
  std::vector<int> last_poll = std::vector<int>(65536, -1);
  std::recursive_mutex bus;  // the tick and the main flow share devices
};

PortsState& P() {
  static PortsState* state = new PortsState();
  return *state;
}

}  // namespace

void PortsInit() {
  PortsState& p = P();
  std::lock_guard<std::recursive_mutex> lock(p.bus);
  std::fill(p.owner.begin(), p.owner.end(), -1);
  std::fill(p.last_poll.begin(), p.last_poll.end(), -1);
  p.devices.clear();
}

void MapPorts(uint16_t first, uint16_t last, PortDevice device) {
  PortsState& p = P();
  std::lock_guard<std::recursive_mutex> lock(p.bus);
  p.devices.push_back(std::move(device));
  int id = int(p.devices.size()) - 1;
  for (uint32_t port = first; port <= last; ++port) p.owner[port] = id;
}

void UnmapPorts(uint16_t first, uint16_t last) {
  PortsState& p = P();
  std::lock_guard<std::recursive_mutex> lock(p.bus);
  for (uint32_t port = first; port <= last; ++port) p.owner[port] = -1;
}

uint8_t In(uint16_t port) {
  PortsState& p = P();
  std::lock_guard<std::recursive_mutex> lock(p.bus);
  int id = p.owner[port];
  if (id < 0 || !p.devices[id].in) return 0xFF;
  return p.devices[id].in(port);
}

void Out(uint16_t port, uint8_t value) {
  PortsState& p = P();
  std::lock_guard<std::recursive_mutex> lock(p.bus);
  int id = p.owner[port];
  if (id >= 0 && p.devices[id].out) p.devices[id].out(port, value);
}

uint8_t PollPort(uint16_t port, uint8_t mask) {
  PortsState& p = P();
  uint8_t v = In(port);
  if (p.last_poll[port] >= 0 && (p.last_poll[port] & mask) == (v & mask)) {
    int64_t next = INT64_MAX;
    {
      std::lock_guard<std::recursive_mutex> lock(p.bus);
      int id = p.owner[port];
      if (id >= 0 && p.devices[id].next_change) next = p.devices[id].next_change(port, mask);
    }
    // A port nothing will change: let a little time pass all the same.
    if (next == INT64_MAX) next = Now() + 1'000'000;
    IdleUntil(next);
    v = In(port);
  }
  p.last_poll[port] = v;
  return v;
}

}  // namespace pc
