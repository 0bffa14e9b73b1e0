// Port 61h and the PC speaker. Bit 0 gates PIT channel 2, bit 1 is the
// speaker data: the cone is out when the data bit is set and channel 2's
// output is high, which it is whenever the gate is off. Reads give bits 0..3
// as written and channel 2's output in bit 5.
#pragma once
#include <cstdint>

namespace pc {

void SpeakerInit();
uint8_t Port61();
// The cone at machine time t, 0 (in) .. 1 (out). A square wave above half
// the sampling rate gives its mean, as a speaker cannot follow it.
float SpeakerLevel(int64_t t, double sample_rate_hz);

}  // namespace pc
