#include "platform/devices/cpu.h"

#include <climits>

#include "platform/clock.h"
#include "platform/devices/ports.h"
#include "platform/services/bios.h"

namespace pc {

// Whether a tick runs, and who takes the sound devices' values (inline in
// the header: the devices ask at every write).
bool cpu_detail::in_tick = false;
SoundValueObserver cpu_detail::sound_observer = nullptr;

namespace {

struct CpuState {
  InterruptHandler vectors[256] = {};
  uint64_t ticks_run = 0;
  uint64_t eoi_count = 0;
  bool held = false;     // the interrupt flag is clear
  int source_id = 0;
  TickObserver observer = nullptr;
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

}  // namespace

void CpuInit() {
  CpuStop();
  CpuState& s = Cpu();
  for (auto& v : s.vectors) v = nullptr;
  s.vectors[8] = &BiosTimerHandler;
  s.ticks_run = 0;
  s.eoi_count = 0;
  s.observer = nullptr;
  cpu_detail::sound_observer = nullptr;
  s.held = false;
  cpu_detail::in_tick = false;
  PitInit(Now());
  MapPorts(0x20, 0x21, PortDevice{nullptr, PicOut, nullptr});
  s.source_id = AddTimedSource(TimedSource{[] { return Cpu().held ? INT64_MAX : NextTickTime(); },
                                           [] { RunOneTick(); }});
}

void CpuStop() { Cpu().held = false; }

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
  s.held = false;  // the ticks held back run at the next idle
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
}

uint64_t TicksRun() { return Cpu().ticks_run; }
uint64_t EoiCount() { return Cpu().eoi_count; }
void SetTickObserver(TickObserver observer) { Cpu().observer = observer; }
void SetSoundValueObserver(SoundValueObserver observer) { cpu_detail::sound_observer = observer; }

}  // namespace pc
