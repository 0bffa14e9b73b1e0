// An AdLib card: the OPL2 FM chip on ports 388h (register select; reads give
// the status) and 389h (register data), emulated by the host's FM chip
// (platform/host/fm_chip.h). The chip runs at its own rate of 49,716 samples
// a second and is clocked up to the machine time of each register write: a
// write made by a timer tick takes effect at that tick, one made by the main
// program at the time it is made.
#pragma once
#include <cstdint>

namespace pc {

constexpr int kOplRateHz = 49716;

void Opl2Init();
void Opl2Shutdown();
// Clocks the chip up to machine time t and gives its output, -1..1.
float Opl2Level(int64_t t);
// The level the chip held at the first sample after the program set
// operator 0's total level to 0 (the end of the demo's set-up); 0 before.
float Opl2HeldLevel();
// Samples the chip has put out since its first register write.
int64_t Opl2SamplesRendered();

}  // namespace pc
