// The page's clock for the paced machine: the worker's steady clock.
//
// The machine sleeps when it has a new frame to show (until the frame's
// time), and otherwise only once it is kMaxAheadMs ahead of the page's
// clock: about as often as it shows a frame, not at every timer tick it
// polls for. kMaxAheadMs is longer than a frame of a flowing scene (about
// 55 ms at /F32), so that such a scene wakes the worker for its frames and
// its sound alone.
#include <emscripten.h>

#include <algorithm>
#include <cmath>

#include "platform/devices/display.h"
#include "platform/host/pacer.h"
#include "platform/host/page/page_host.h"

namespace pc {
namespace {

constexpr double kMaxAheadMs = 70;
// A frame to show waits for its time unless it is this close.
constexpr double kFrameSlackMs = 2;
// The page's clock is read again once the machine has moved on this far, or
// after this many calls (a long computation that polls the machine moves
// its time on little: its keys and sound are seen to all the same).
constexpr double kCheckEveryMs = 5;
constexpr int kCheckEveryCalls = 256;
// Further behind than this, the machine does not hurry to catch up; ahead
// by more than this (the page's clock went back), it does not wait for it.
constexpr double kMaxLagMs = 100;
constexpr double kMaxLeadMs = 1000;
// Keys and sound are seen to at least this often, even when the machine is
// behind.
constexpr double kMaxBusyMs = 50;

EM_JS(double, page_clock_ms, (), { return Module.odemoPage.clockMs(); });
// Waits until page time `until_ms`, showing the held frames that fall due;
// 1 when a key ended the wait early.
EM_JS(int, page_wait_until, (double until_ms), { return Module.odemoPage.waitUntil(until_ms); });

struct PacerState {
  double base_ms = NAN;  // the page's time at machine time 0
  double checked_machine_ms = -1e300;
  double last_sleep_ms = 0;
  int calls = 0;  // since the page's clock was read
  PaceStats stats;
};
PacerState g_pacer;

}  // namespace

void HostPaceStart() { g_pacer = PacerState{}; }

int64_t HostPacedNow() {
  return std::isnan(g_pacer.base_ms) ? 0 : int64_t((page_clock_ms() - g_pacer.base_ms) * 1e6);
}
int64_t HostPaceLeadNs() { return 0; }
PaceStats HostPaceStats() { return g_pacer.stats; }
void HostPauseKey() {}
void HostStepKey() {}
bool HostPaused() { return false; }
void HostSeekTo(int64_t) {}
void HostSeekKey(int64_t) {}

void HostPaceTo(int64_t machine_ns) {
  PacerState& p = g_pacer;
  const double machine_ms = double(machine_ns) / 1e6;
  const bool frame = DisplayPresentDue();
  if (!frame && machine_ms - p.checked_machine_ms < kCheckEveryMs &&
      machine_ms >= p.checked_machine_ms && ++p.calls < kCheckEveryCalls)
    return;
  p.checked_machine_ms = machine_ms;
  p.calls = 0;
  const double host_ms = page_clock_ms();
  double ahead = machine_ms - (host_ms - p.base_ms);
  if (std::isnan(p.base_ms) || ahead < -kMaxLagMs || ahead > kMaxLeadMs) {
    if (!std::isnan(p.base_ms)) {
      ++p.stats.rebases;
      p.stats.skipped_ns += int64_t(-ahead * 1e6);
    }
    p.base_ms = host_ms - machine_ms;
    ahead = 0;
  }
  if (ahead >= (frame ? kFrameSlackMs : kMaxAheadMs)) {
    PageSleep(ahead);
  } else if (host_ms - p.last_sleep_ms > kMaxBusyMs) {
    PageSleep(0);
  } else {
    return;
  }
  p.last_sleep_ms = page_clock_ms();
}

void PageSleep(double ms) {
  const double until = page_clock_ms() + ms;
  double sound_due = PageAudioFeed(page_clock_ms(), false);
  for (;;) {
    PageTakeKeys();
    const double wake = std::min(until, sound_due);
    if (!page_wait_until(wake) && wake >= until) break;
    sound_due = PageAudioFeed(page_clock_ms(), false);
  }
  PageAudioFeed(page_clock_ms(), true);
}

}  // namespace pc
