// Interrupt vector 8 and the timer tick (PIT channel 0, platform/devices/
// pit.h), the interrupt controller's acknowledge, and holding the tick off.
//
// The current vector-8 handler runs once for each channel-0 tick, at the
// tick's own machine time, as the clock advances; inside it Now() answers
// its time.
//
// Holding off (Cli/Sti) is the processor's interrupt flag: Cli holds the
// ticks back, Sti lets them run again (the due ones at the next idle), whatever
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
// Called after every tick with the tick's machine time (device sampling).
using TickObserver = void (*)(int64_t tick_time);
void SetTickObserver(TickObserver observer);
// A sound device's port got a value from the timer tick, in its 8-bit form
// (the DSP's byte; the AdLib level register's 6 bits shifted up by 2; the
// speaker data bit as 80h or 00h): handed to the sound observer, which
// records it (sound.wav).
using SoundValueObserver = void (*)(uint8_t value);
void SetSoundValueObserver(SoundValueObserver observer);
namespace cpu_detail {
extern SoundValueObserver sound_observer;
}  // namespace cpu_detail
inline void NoteSoundValue(uint8_t value) {
  if (SoundValueObserver observer = cpu_detail::sound_observer) observer(value);
}

}  // namespace pc
