// The page's clock for the paced machine: the sound's clock once the sound
// runs (so that the picture keeps with it), the page's before.
//
// Each sleep hands the page its turn (its keys, its sound, its picture), and
// each costs the page a task. So the machine sleeps when it has a new frame
// to show (until the frame's time), and otherwise only once it is
// kMaxAheadMs ahead of the page's clock: about as often as it shows a frame,
// not at every timer tick it polls for. kMaxAheadMs is longer than a frame
// of a flowing scene (about 55 ms at /F32), so that such a scene wakes the
// page for its frames alone.
#include <emscripten.h>

#include <cmath>

#include "platform/devices/display.h"
#include "platform/host/pacer.h"

namespace pc {
namespace {

constexpr double kMaxAheadMs = 70;
// A frame to show waits for its time unless it is this close.
constexpr double kFrameSlackMs = 2;
// The page's clock is read again once the machine has moved on this far.
constexpr double kCheckEveryMs = 1;
// Further behind than this, the machine does not hurry to catch up; ahead
// by more than this (the page's clock went back), it does not wait for it.
constexpr double kMaxLagMs = 100;
constexpr double kMaxLeadMs = 1000;
// The page gets its turn at least this often, even when the machine is
// behind.
constexpr double kMaxBusyMs = 50;

EM_JS(double, page_clock_ms, (), { return Module.odemoPage.clockMs(); });

struct PacerState {
  double base_ms = NAN;  // the page's time at machine time 0
  double checked_machine_ms = -1e300;
  double last_sleep_ms = 0;
};
PacerState g_pacer;

}  // namespace

void HostPaceTo(int64_t machine_ns) {
  PacerState& p = g_pacer;
  const double machine_ms = double(machine_ns) / 1e6;
  const bool frame = DisplayPresentDue();
  if (!frame && machine_ms - p.checked_machine_ms < kCheckEveryMs &&
      machine_ms >= p.checked_machine_ms)
    return;
  p.checked_machine_ms = machine_ms;
  const double host_ms = page_clock_ms();
  double ahead = machine_ms - (host_ms - p.base_ms);
  if (std::isnan(p.base_ms) || ahead < -kMaxLagMs || ahead > kMaxLeadMs) {
    p.base_ms = host_ms - machine_ms;
    ahead = 0;
  }
  if (ahead >= (frame ? kFrameSlackMs : kMaxAheadMs)) {
    emscripten_sleep(unsigned(ahead));
  } else if (host_ms - p.last_sleep_ms > kMaxBusyMs) {
    emscripten_sleep(0);
  } else {
    return;
  }
  p.last_sleep_ms = page_clock_ms();
}

}  // namespace pc
