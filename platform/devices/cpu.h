// Interrupt vector 8, the timer tick (PIT channel 0) and holding the tick off.
//
// The current vector-8 handler runs 1,193,181 / divisor times per second of
// machine time. In virtual mode ticks run on the main thread as the clock
// advances; in real mode they run on a tick thread. Holding off (Cli/Sti) is
// a lock that the tick holds while it runs and the main flow takes at Cli and
// gives back at Sti; inside the tick, Cli and Sti neither block nor end the
// tick's exclusion early.
#pragma once
#include <cstdint>

namespace pc {

using InterruptHandler = void (*)();

constexpr uint32_t kPitHz = 1'193'181;

void CpuInit();
// Starts the real-mode tick thread (after the clock is set up).
void CpuStartTicks();
// Stops the tick thread and releases any hold-off the main flow kept.
void CpuStop();

// DOS interrupt 21h functions 35h and 25h for any vector.
InterruptHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, InterruptHandler handler);

// Calls a handler the way an interrupt would (for chaining to an old one).
void CallHandler(InterruptHandler handler);

// Disable / enable interrupts: hold the tick off and let it run again.
void Cli();
void Sti();
bool InTick();  // true on the thread that is running a tick

// The BIOS's own timer handler: advances the tick count at 0040:006Ch and
// acknowledges the interrupt controller.
void BiosTimerHandler();

// PIT channel 0 as programmed through ports 43h and 40h (0 means 65,536).
uint32_t PitDivisor0();
// Any channel's reload value and mode (channel 2 drives the speaker).
uint32_t PitDivisor(int channel);
uint8_t PitMode(int channel);
// Machine time of the next channel-0 tick.
int64_t NextTickTime();
// Number of ticks run since CpuInit, and of end-of-interrupt writes to 20h.
uint64_t TicksRun();
uint64_t EoiCount();

// Lets a host backend drive the ticks (the audio device, say): while set, the
// tick thread stays idle and the driver calls RunTicksUntil itself.
void SetExternalTickDriver(bool on);
// Runs every tick due up to machine time t (in order); returns how many.
uint64_t RunTicksUntil(int64_t t);

// Called after every tick with the tick's machine time (device sampling).
using TickObserver = void (*)(int64_t tick_time);
void SetTickObserver(TickObserver observer);

}  // namespace pc
