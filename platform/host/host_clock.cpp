/*
 * Reads steady time as a nanosecond count and, on Linux, asks for finer sleeps; elsewhere that
 * request does nothing.
 */
#include "platform/host/host_clock.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <chrono>

namespace pc {

int64_t HostSteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch()).count();
}

void HostFineSleeps() {
#ifdef __linux__
  // The slack is in nanoseconds and holds for the calling thread.
  prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
#endif
}

}  // namespace pc
