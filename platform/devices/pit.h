// The programmable interval timer: three channels programmed through ports
// 43h (mode) and 40h..42h (reload values). Channel 0 drives the timer tick:
// tick k of a run of one divisor comes at the run's start + k x divisor /
// 1,193,181 s of machine time. Channel 2 drives the PC speaker.
#pragma once
#include <cstdint>

namespace pc {

constexpr uint32_t kPitHz = 1'193'181;
// The rate of a channel counting down from `divisor`, in ticks a second.
inline double PitRateHz(uint32_t divisor) { return double(kPitHz) / divisor; }

// Maps ports 40h..43h; channel 0 runs at divisor 65,536 from machine time `start`.
void PitInit(int64_t start);

// Channel 0's reload value (0 written means 65,536).
uint32_t PitDivisor0();
// Any channel's reload value and mode.
uint32_t PitDivisor(int channel);
uint8_t PitMode(int channel);

// Machine time of the next channel-0 tick, and of the one after `ahead` more.
int64_t NextTickTime();
int64_t TickTimeAhead(uint64_t ahead);
// The next tick has come: the schedule moves on by one period.
void PitTickTaken();

}  // namespace pc
