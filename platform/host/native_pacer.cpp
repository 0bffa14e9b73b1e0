// The native program's pacer: the machine runs on the program's thread up to
// kMaxAheadNs ahead of the host's steady clock, then sleeps until the host
// has caught up with it. Meanwhile the window's events are taken (their keys
// reach the machine at the machine time the sleep is at) and the frames held
// back for the sound are shown when their time comes on the host's clock.
// When the program is busy for a while the machine falls behind and catches
// up; more than kMaxLagNs behind, the host's clock is taken up from where the
// machine is, and the time between is skipped (the sound runs dry meanwhile).
#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

#include "platform/devices/display.h"
#include "platform/host/audio_out.h"
#include "platform/host/host_clock.h"
#include "platform/host/pacer.h"

namespace pc {
namespace {

// How far the machine may run ahead of the host before it sleeps: it then
// makes that much sound at a time, and the sound queue's fill swings by as
// much (well within its target).
constexpr int64_t kMaxAheadNs = 20'000'000;
// The host's clock is read once the machine has moved on this far.
constexpr int64_t kCheckEveryNs = 1'000'000;
// Further behind than this, the machine does not hurry to catch up.
constexpr int64_t kMaxLagNs = 100'000'000;
// The window's events are seen to at least this often while the machine
// keeps busy.
constexpr int64_t kPumpEveryNs = 10'000'000;
// The mean lead is taken over about this much host time.
constexpr double kLeadSpanNs = 1e9;

struct PacerState {
  bool started = false;
  int64_t base = 0;             // the host's steady clock at machine time 0
  int64_t checked = 0;  // machine time at the last look at the clock
  int64_t last_service = 0;     // host time of the last look at the window
  // How far the machine is ahead of the host, as a mean over host time.
  int64_t lead_host = 0, lead = 0;
  double mean_lead = 0;
  PaceStats stats;
};

PacerState& P() {
  static PacerState* state = new PacerState();
  return *state;
}

int64_t Host(const PacerState& p) { return HostSteadyNs() - p.base; }

// The lead, machine minus host, seen now; the mean takes in the stretch
// since the last one at the average of its two ends.
void NoteLead(PacerState& p, int64_t machine, int64_t host) {
  const int64_t lead = machine - host;
  const double dt = double(host - p.lead_host);
  if (dt > 0) p.mean_lead += (0.5 * double(p.lead + lead) - p.mean_lead) * std::min(1.0, dt / kLeadSpanNs);
  p.lead_host = host;
  p.lead = lead;
}

// The window's events, and the frames due.
void Service(PacerState& p) {
  p.last_service = Host(p);
  DisplayPump();
  DisplayShowDue(Host(p));
}

void SleepUntil(PacerState& p, int64_t machine) {
  AudioHandOn();  // the sound made so far goes to the device before the sleep
  ++p.stats.sleeps;
  for (;;) {
    Service(p);
    const int64_t host = Host(p);
    if (host >= machine) break;
    const int64_t wait = std::min(machine, DisplayNextShow()) - host;
    if (!DisplayWaitEvents(wait) && wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
  }
  const int64_t host = Host(p);
  p.stats.max_late_ns = std::max(p.stats.max_late_ns, host - machine);
  NoteLead(p, machine, host);
}

}  // namespace

void HostPaceStart() {
  P() = PacerState{};
  HostFineSleeps();
}

void HostPaceTo(int64_t machine_ns) {
  PacerState& p = P();
  if (p.started && machine_ns >= p.checked && machine_ns - p.checked < kCheckEveryNs) return;
  p.checked = machine_ns;
  if (!p.started) {
    p.started = true;
    p.base = HostSteadyNs() - machine_ns;
    p.lead_host = machine_ns;
  }
  int64_t host = Host(p);
  if (host - machine_ns > kMaxLagNs) {
    p.stats.skipped_ns += host - machine_ns;
    ++p.stats.rebases;
    p.base += host - machine_ns;
    p.lead_host = host = machine_ns;
  } else {
    p.stats.max_behind_ns = std::max(p.stats.max_behind_ns, host - machine_ns);
  }
  NoteLead(p, machine_ns, host);
  if (machine_ns - host >= kMaxAheadNs) {
    SleepUntil(p, machine_ns);
  } else if (host - p.last_service >= kPumpEveryNs || DisplayNextShow() <= host) {
    Service(p);
  }
}

int64_t HostPacedNow() {
  const PacerState& p = P();
  return p.started ? Host(p) : 0;
}

int64_t HostPaceLeadNs() { return int64_t(P().mean_lead); }

PaceStats HostPaceStats() { return P().stats; }

}  // namespace pc
