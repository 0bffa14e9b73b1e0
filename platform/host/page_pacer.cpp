// The page's clock for the paced machine: the sound's clock once the sound
// runs (so that the picture keeps with it), the page's clock before.
#include <emscripten.h>

#include <cmath>

#include "platform/host/pacer.h"

namespace pc {
namespace {

// Further behind than this, the machine does not hurry to catch up; ahead
// by more than this (the host's clock went back), it does not wait for it.
constexpr double kMaxLagMs = 100;
constexpr double kMaxLeadMs = 1000;

EM_JS(double, page_clock_ms, (), { return Module.odemoPage.clockMs(); });

// The page gets its turn at least this often, even when the machine is
// behind (its keys, its sound and its picture wait for that).
constexpr double kMaxBusyMs = 50;
// Waits shorter than this are not worth a turn of the page (its timers
// come every few milliseconds).
constexpr double kMinSleepMs = 2;

double g_base_ms = NAN;  // host time of machine time 0
double g_last_sleep_ms = 0;

}  // namespace

void HostPaceTo(int64_t machine_ns) {
  const double machine_ms = double(machine_ns) / 1e6;
  double host_ms = page_clock_ms();
  double behind = host_ms - g_base_ms - machine_ms;
  if (std::isnan(g_base_ms) || behind > kMaxLagMs || behind < -kMaxLeadMs) {
    g_base_ms = host_ms - machine_ms;
    behind = 0;
  }
  if (behind <= -kMinSleepMs) {
    emscripten_sleep(unsigned(-behind));
  } else if (host_ms - g_last_sleep_ms > kMaxBusyMs) {
    emscripten_sleep(0);
  } else {
    return;
  }
  g_last_sleep_ms = page_clock_ms();
}

}  // namespace pc
