#include "platform/devices/ports.h"

#include <array>
#include <climits>
#include <deque>

#include "platform/clock.h"

namespace pc {
namespace {

using InFn = uint8_t (*)(uint16_t);
using OutFn = void (*)(uint16_t, uint8_t);
using ports_detail::PortSlot;
using ports_detail::slots;

struct PortsState {
  std::deque<PortDevice> devices;  // a deque keeps the owners' addresses
  std::array<int16_t, 65536> last_poll{};
};

PortsState& Ports() {
  static PortsState* state = new PortsState();
  return *state;
}

}  // namespace

// Zero-initialised (every port unowned), so no access pays for a first-use
// check. Filled at start-up by MapPorts.
constinit std::array<PortSlot, 65536> ports_detail::slots{};

uint8_t ports_detail::InThroughOwner(const PortDevice* owner, uint16_t port) {
  return owner && owner->in ? owner->in(port) : 0xFF;
}
void ports_detail::OutThroughOwner(const PortDevice* owner, uint16_t port, uint8_t value) {
  if (owner && owner->out) owner->out(port, value);
}

void PortsInit() {
  PortsState& p = Ports();
  slots.fill(PortSlot{});
  p.last_poll.fill(-1);
  p.devices.clear();
}

void MapPorts(uint16_t first, uint16_t last, PortDevice device) {
  PortsState& p = Ports();
  p.devices.push_back(std::move(device));
  const PortDevice* d = &p.devices.back();
  const InFn* in = d->in.target<InFn>();
  const OutFn* out = d->out.target<OutFn>();
  const PortSlot slot{in ? *in : nullptr, out ? *out : nullptr, d};
  for (uint32_t port = first; port <= last; ++port) slots[port] = slot;
}

uint8_t PollPort(uint16_t port, uint8_t mask) {
  PortsState& p = Ports();
  uint8_t v = In(port);
  if (p.last_poll[port] >= 0 && (p.last_poll[port] & mask) == (v & mask)) {
    const PortDevice* d = slots[port].owner;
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
