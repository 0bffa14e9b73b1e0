#include "platform/devices/pit.h"

#include "platform/clock.h"
#include "platform/devices/ports.h"
#include "platform/muldiv.h"

namespace pc {
namespace {

struct PitChannel {
  uint32_t divisor = 65536;  // reload value (0 written means 65,536)
  uint8_t mode = 3;
  uint8_t access = 3;        // 1 low byte, 2 high byte, 3 low then high
  bool low_pending = false;  // low byte written, high byte awaited
  uint16_t latch = 0;
};

struct PitState {
  PitChannel channels[3];
  // Channel-0 ticks: tick k of the current run comes at base + k * divisor / PIT Hz.
  int64_t base = 0;
  uint64_t index = 0;  // ticks of the current run already taken
  // Tick index + 1 comes at base + next_ns (next_rem / PIT Hz ns over), kept
  // step by step in 64 bits: one period is step_ns and step_rem / PIT Hz.
  int64_t next_ns = 0;
  uint64_t next_rem = 0;
  int64_t step_ns = 0;
  uint64_t step_rem = 0;
};

constinit PitState pit_state;
PitState& Pit() { return pit_state; }

int64_t TickTime(const PitState& s, uint64_t k) {
  return s.base + int64_t(MulDiv(k * s.channels[0].divisor, kNsPerSecond, kPitHz));
}

// A run starts (index 0): its first tick comes one period after base.
void StartRun(PitState& s) {
  const uint64_t period = uint64_t(s.channels[0].divisor) * kNsPerSecond;
  s.step_ns = int64_t(period / kPitHz);
  s.step_rem = period % kPitHz;
  s.next_ns = s.step_ns;
  s.next_rem = s.step_rem;
}

// A new divisor takes effect when the current period ends.
void ReloadChannel0(uint32_t divisor) {
  PitState& s = Pit();
  int64_t next = TickTime(s, s.index + 1);
  s.channels[0].divisor = divisor;
  // The period under way finishes; the new rate runs from its end.
  s.base = next - int64_t(MulDiv(divisor, kNsPerSecond, kPitHz));
  s.index = 0;
  StartRun(s);
}

uint8_t PitIn(uint16_t port) {
  if (port == 0x43) return 0xFF;
  return uint8_t(Pit().channels[port - 0x40].latch);
}

void PitOut(uint16_t port, uint8_t value) {
  PitState& s = Pit();
  if (port == 0x43) {
    int channel = value >> 6;
    if (channel == 3) return;  // read-back command: not used
    PitChannel& ch = s.channels[channel];
    uint8_t access = (value >> 4) & 3;
    if (access == 0) return;  // counter latch
    ch.access = access;
    ch.mode = (value >> 1) & 7;
    ch.low_pending = false;
    return;
  }
  int channel = port - 0x40;
  PitChannel& ch = s.channels[channel];
  auto load = [&](uint32_t count) {
    uint32_t divisor = count == 0 ? 65536 : count;
    if (channel == 0) ReloadChannel0(divisor);
    else ch.divisor = divisor;
  };
  switch (ch.access) {
    case 1: load(value); break;
    case 2: load(uint32_t(value) << 8); break;
    default:
      if (!ch.low_pending) {
        ch.latch = value;
        ch.low_pending = true;
      } else {
        ch.low_pending = false;
        load(uint32_t(ch.latch & 0xFF) | (uint32_t(value) << 8));
      }
  }
}

}  // namespace

void PitInit(int64_t start) {
  PitState& s = Pit();
  for (auto& ch : s.channels) ch = PitChannel{};
  s.base = start;
  s.index = 0;
  StartRun(s);
  MapPorts(0x40, 0x43, PortDevice{PitIn, PitOut, nullptr});
}

uint32_t PitDivisor0() { return Pit().channels[0].divisor; }
uint32_t PitDivisor(int channel) { return Pit().channels[channel].divisor; }
uint8_t PitMode(int channel) { return Pit().channels[channel].mode; }

int64_t NextTickTime() { return Pit().base + Pit().next_ns; }
int64_t TickTimeAhead(uint64_t ahead) { return TickTime(Pit(), Pit().index + 1 + ahead); }
void PitTickTaken() {
  PitState& s = Pit();
  ++s.index;
  s.next_ns += s.step_ns;
  s.next_rem += s.step_rem;
  if (s.next_rem >= kPitHz) {
    s.next_rem -= kPitHz;
    ++s.next_ns;
  }
}

}  // namespace pc
