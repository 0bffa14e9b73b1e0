// Interrupt vector 8 and the timer tick (PIT channel 0, platform/devices/
// pit.h), the interrupt controller's acknowledge, and holding the tick off.
//
// The current vector-8 handler runs once for each channel-0 tick, at the
// tick's own machine time. In virtual mode the ticks run as the clock
// advances. In real mode no thread waits for them: whoever observes the
// machine first runs the ticks that are due (the program when it reads a
// port, the tick count or a key, or waits; the audio device when it needs
// samples), all under the one machine lock (platform/host/host_clock.h). A
// tick never runs before its time, and inside it Now() answers its time.
//
// Holding off (Cli/Sti) is the processor's interrupt flag: Cli holds the
// ticks back, Sti lets them run again (the due ones at once), whatever
// number of Cli came before. Inside the tick both do nothing.
#pragma once
#include <cstdint>

#include "platform/devices/pit.h"

namespace pc {

using InterruptHandler = void (*)();

void CpuInit();
// Lets the hold-off go at the end.
void CpuStop();

// DOS interrupt 21h functions 35h and 25h for any vector.
InterruptHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, InterruptHandler handler);

// Calls a handler the way an interrupt would (for chaining to an old one).
void CallHandler(InterruptHandler handler);

// Disable / enable interrupts: hold the tick off and let it run again.
void Cli();
void Sti();
// Interrupts disabled by the program (Cli without its Sti yet).
bool TicksHeld();
// True while a tick runs (inline: the devices ask at every write).
namespace cpu_detail {
extern bool in_tick;
}  // namespace cpu_detail
inline bool InTick() { return cpu_detail::in_tick; }

// The BIOS's own timer handler: advances the tick count at 0040:006Ch and
// acknowledges the interrupt controller.
void BiosTimerHandler();

// Number of ticks run since CpuInit, and of end-of-interrupt writes to 20h.
uint64_t TicksRun();
uint64_t EoiCount();
// Real mode: times the ticks were more than 200 ms behind (the host stalled)
// and the ones due were dropped.
uint64_t TickBacklogsDropped();

// Runs every tick due up to machine time t, in order, unless held off;
// returns how many. Real mode: with the machine lock held.
uint64_t RunTicksUntil(int64_t t);

// Called after every tick with the tick's machine time (device sampling).
using TickObserver = void (*)(int64_t tick_time);
void SetTickObserver(TickObserver observer);
// Called once after a real-mode catch-up that ran ticks, with the machine
// time it caught up to.
using CatchUpObserver = void (*)(int64_t until);
void SetCatchUpObserver(CatchUpObserver observer);

}  // namespace pc
