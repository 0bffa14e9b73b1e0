/*
 * Runs the vector-8 handler once per timer tick and keeps the flag that holds ticks off. Under a
 * virtual clock a timed source reports the next tick's time and runs ticks one at a time;
 * otherwise the clock's catch-up hook goes through RunTicksUntil, which runs the due ones in
 * order. Both paths end in RunOneTick and obey the same held flag. CpuInit has to come first,
 * since it fills vector 8 and starts the PIT.
 */
#include "platform/devices/cpu.h"

#include <climits>

#include "platform/clock.h"
#include "platform/devices/ports.h"
#include "platform/services/bios.h"

namespace pc {

// Whether a tick runs (InTick, inline in the header).
bool cpu_detail::in_tick = false;

namespace {

// Longest catch-up after the host stalled; older ticks are dropped.
constexpr int64_t kMaxTickBacklogNs = 200'000'000;

struct CpuState {
  InterruptHandler vectors[256] = {};
  uint64_t ticks_run = 0;
  uint64_t eoi_count = 0;
  uint64_t restarts = 0;
  bool held = false;     // the interrupt flag is clear
  int source_id = 0;
  TickObserver observer = nullptr;
  CatchUpObserver catch_up_observer = nullptr;
};

// Constant-initialised and trivially destroyed: a tick pays no first-use
// check.
constinit CpuState cpu_state;
CpuState& Cpu() { return cpu_state; }

void RunOneTick() {
  CpuState& s = Cpu();
  // Read before PitTickTaken, so that t is this tick's time and not the following one's.
  int64_t t = NextTickTime();
  PitTickTaken();
  cpu_detail::in_tick = true;
  SetEventTime(t);
  if (InterruptHandler handler = s.vectors[8]) handler();
  cpu_detail::in_tick = false;
  ++s.ticks_run;
  // The observer runs with InTick() already false but the event time still at t.
  if (s.observer) s.observer(t);
  SetEventTime(-1);
}

void PicOut(uint16_t port, uint8_t value) {
  if (port == 0x20 && value == 0x20) ++Cpu().eoi_count;
}

void CatchUp(int64_t t) { RunTicksUntil(t); }

}  // namespace

void CpuInit() {
  // Unhooks a catch-up left by an earlier CpuInit before the state is reset.
  CpuStop();
  CpuState& s = Cpu();
  for (auto& v : s.vectors) v = nullptr;
  s.vectors[8] = &BiosTimerHandler;
  s.ticks_run = 0;
  s.eoi_count = 0;
  s.restarts = 0;
  s.observer = nullptr;
  s.catch_up_observer = nullptr;
  s.held = false;
  cpu_detail::in_tick = false;
  PitInit(Now());
  MapPorts(0x20, 0x21, PortDevice{nullptr, PicOut, nullptr});
  if (IsVirtualClock()) {
    // While held, the source answers INT64_MAX, so no tick falls due until Sti.
    s.source_id = AddTimedSource(TimedSource{
        [] { return Cpu().held ? INT64_MAX : NextTickTime(); },
        [] { RunOneTick(); },
        nullptr});
  } else {
    SetCatchUp(&CatchUp);
  }
}

void CpuStop() {
  Cpu().held = false;
  SetCatchUp(nullptr);
}

InterruptHandler GetIntVec(uint8_t vector) { return Cpu().vectors[vector]; }
void SetIntVec(uint8_t vector, InterruptHandler handler) { Cpu().vectors[vector] = handler; }

void CallHandler(InterruptHandler handler) {
  if (handler) handler();
}

void Cli() {
  CpuState& s = Cpu();
  if (!cpu_detail::in_tick) s.held = true;
}

void Sti() {
  CpuState& s = Cpu();
  if (cpu_detail::in_tick || !s.held) return;
  // Cleared before Observe, because RunTicksUntil returns 0 while it is set.
  s.held = false;
  Observe();  // the ticks held back run now
}

bool TicksHeld() { return Cpu().held; }

void BiosTimerHandler() {
  uint32_t count = TickCount() + 1;
  // Midnight: 1800B0h ticks make a day; the BIOS sets the rollover flag.
  if (count >= 0x1800B0) {
    count = 0;
    SetMidnightFlag();
  }
  SetTickCount(count);
  Out(0x20, 0x20);
  Wake();
}

uint64_t TicksRun() { return Cpu().ticks_run; }
uint64_t EoiCount() { return Cpu().eoi_count; }
uint64_t TickBacklogsDropped() { return Cpu().restarts; }

uint64_t RunTicksUntil(int64_t t) {
  CpuState& s = Cpu();
  // The in_tick test keeps a handler that observes the machine from starting a tick inside its
  // own.
  if (s.held || cpu_detail::in_tick) return 0;
  // With the next tick due 250 ms before t, the timer restarts at t and one drop is counted; at
  // exactly 200 ms the ticks still run.
  if (!IsVirtualClock() && t - NextTickTime() > kMaxTickBacklogNs) {
    PitRestartAt(t);
    ++s.restarts;
  }
  uint64_t n = 0;
  // held is tested again each round because a tick observer, running outside InTick(), can call
  // Cli.
  while (!s.held && NextTickTime() <= t) {
    RunOneTick();
    ++n;
  }
  if (s.catch_up_observer && !IsVirtualClock()) s.catch_up_observer(t);
  return n;
}

void SetTickObserver(TickObserver observer) { Cpu().observer = observer; }
void SetCatchUpObserver(CatchUpObserver observer) { Cpu().catch_up_observer = observer; }

}  // namespace pc
