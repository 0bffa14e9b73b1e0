// The host's steady clock, for the pacer.
#pragma once
#include <cstdint>

namespace pc {

// Nanoseconds of the host's steady clock (from an arbitrary start).
int64_t HostSteadyNs();

// Asks the host for sleeps that end close to their time.
void HostFineSleeps();

}  // namespace pc
