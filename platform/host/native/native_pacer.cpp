// The native program's pacer: the machine runs on the program's thread up to
// kMaxAheadNs ahead of the host's steady clock, then sleeps until the host
// has caught up with it. Meanwhile the window's events are taken (their keys
// reach the machine at the machine time the sleep is at) and the frames held
// back for the sound are shown when their time comes on the host's clock.
// A look at the keyboard waits for the host without the lead, so that it
// sees every key typed before it.
// When the program is busy for a while the machine falls behind and catches
// up; more than kMaxLagNs behind, the host's clock is taken up from where the
// machine is, and the time between is skipped (the sound runs dry meanwhile).
// A pause stops the host's clock on the machine's scale, and with it the
// machine, the picture and the sound; the machine never sees it.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <thread>

#include "platform/clock.h"
#include "platform/devices/display.h"
#include "platform/output/audio_out.h"
#include "platform/host/host_clock.h"
#include "platform/host/pacer.h"
#include "platform/services/runtime.h"

namespace pc {
namespace {

// How far the machine may run ahead of the host before it sleeps: it then
// makes that much sound at a time, and the sound queue's fill swings by as
// much (well within its target).
constexpr int64_t kMaxAheadNs = 20'000'000;
// A look at the keyboard waits for the host unless it is this close.
constexpr int64_t kLookSlackNs = 1'000'000;
// The host's clock is read once the machine has moved on this far.
constexpr int64_t kCheckEveryNs = 1'000'000;
// Further behind than this, the machine does not hurry to catch up.
constexpr int64_t kMaxLagNs = 100'000'000;
// The window's events are seen to at least this often while the machine
// keeps busy.
constexpr int64_t kPumpEveryNs = 10'000'000;
// A seek looks at the host's clock each kSeekCheckNs of machine time, at
// the window each kSeekServiceNs of the host's, and shows its progress once
// it has taken kSeekProgressNs.
constexpr int64_t kSeekCheckNs = 10'000'000;
constexpr int64_t kSeekServiceNs = 100'000'000;
constexpr int64_t kSeekProgressNs = 300'000'000;
// The mean lead is taken over about this much host time.
constexpr double kLeadSpanNs = 1e9;

struct PacerState {
  bool started = false;
  // Paused (Pause or F9): the host's clock on the machine's scale stands at
  // pause_host, which a frame step (F10) moves on to the next frame's time;
  // pause_from is where it stood at the pause, pause_steady when it began.
  bool paused = false, step = false;
  int64_t pause_host = 0, pause_from = 0, pause_steady = 0;
  // Seeking (--start, the Right arrow): the machine runs at full speed to
  // seek_to, without sound or pictures, then goes on at the host's pace.
  int64_t seek_to = -1, seek_checked = 0, seek_steady = 0, seek_serviced = 0;
  int64_t rewind_to = -1;  // a seek back: the machine starts again (ProgramRewind)
  int64_t base = 0;             // the host's steady clock at machine time 0
  int64_t checked = 0;  // machine time at the last look at the clock
  int64_t last_service = 0;     // host time of the last look at the window
  // How far the machine is ahead of the host, as a mean over host time.
  int64_t lead_host = 0, lead = 0;
  double mean_lead = 0;
  PaceStats stats;
};

PacerState& Pacer() {
  static PacerState* state = new PacerState();
  return *state;
}

int64_t Host(const PacerState& p) { return p.paused ? p.pause_host : HostSteadyNs() - p.base; }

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
  DisplayShowDue(Host(p), true);
}

// While paused: the window's events, and a step's frame. False when a step
// needs the machine to go on until it takes a frame.
bool HoldWhilePaused(PacerState& p) {
  while (p.paused) {
    Service(p);
    if (!p.paused) break;
    if (p.step) {
      const int64_t next = DisplayNextShow();
      if (next == INT64_MAX) return false;
      p.step = false;
      p.pause_host = std::max(p.pause_host, next);
      DisplayShowDue(p.pause_host, true);
      continue;
    }
    if (!DisplayWaitEvents(100'000'000)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void SleepUntil(PacerState& p, int64_t machine) {
  AudioHandOn();  // the sound made so far goes to the device before the sleep
  ++p.stats.sleeps;
  for (;;) {
    Service(p);
    if (p.paused && !HoldWhilePaused(p)) return;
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
  Pacer() = PacerState{};
  HostFineSleeps();
}

// A seek under way: the frames due are dropped and the window's events seen
// to now and then, with the progress in its title once the seek takes a
// while. False once it has reached its time.
bool Seeking(PacerState& p, int64_t machine_ns) {
  if (machine_ns < p.seek_to) {
    if (machine_ns - p.seek_checked < kSeekCheckNs) return true;
    p.seek_checked = machine_ns;
    DisplayShowDue(machine_ns, false);
    const int64_t steady = HostSteadyNs();
    if (steady - p.seek_serviced >= kSeekServiceNs) {
      p.seek_serviced = steady;
      DisplayPump();
      if (steady - p.seek_steady >= kSeekProgressNs) {
        char status[64];
        std::snprintf(status, sizeof status, "seeking to %lld:%02lld (%d%%)",
                      static_cast<long long>(p.seek_to / kNsPerSecond / 60),
                      static_cast<long long>(p.seek_to / kNsPerSecond % 60), int(100 * machine_ns / p.seek_to));
        DisplaySetStatus(status);
      }
    }
    return true;
  }
  const int64_t steady = HostSteadyNs();
  p.stats.seek_ns = std::max(p.stats.seek_ns, steady - p.seek_steady);
  ++p.stats.seeks;
  p.seek_to = -1;
  DisplaySetStatus("");
  AudioSeekEnd();
  // The host's clock is taken up from here.
  p.started = true;
  p.base = steady - machine_ns;
  p.checked = machine_ns;
  p.lead_host = machine_ns;
  p.lead = 0;
  DisplayShowDue(machine_ns, true);
  return false;
}

void HostPaceTo(int64_t machine_ns) {
  PacerState& p = Pacer();
  if (p.rewind_to >= 0) {
    const int64_t to = p.rewind_to;
    p.rewind_to = -1;
    throw ProgramRewind{to};
  }
  if (p.seek_to >= 0 && Seeking(p, machine_ns)) return;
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
  if (p.paused && !HoldWhilePaused(p)) return;
  host = Host(p);
  if (machine_ns - host >= kMaxAheadNs) {
    SleepUntil(p, machine_ns);
  } else if (host - p.last_service >= kPumpEveryNs || DisplayNextShow() <= host) {
    Service(p);
  }
}

void HostPaceLook(int64_t machine_ns) {
  PacerState& p = Pacer();
  if (!p.started || p.paused || p.seek_to >= 0 || p.rewind_to >= 0) return;
  if (machine_ns - Host(p) > kLookSlackNs) SleepUntil(p, machine_ns);
  else Service(p);
}

int64_t HostPacedNow() {
  const PacerState& p = Pacer();
  return p.started ? Host(p) : 0;
}

int64_t HostPaceLeadNs() { return int64_t(Pacer().mean_lead); }

PaceStats HostPaceStats() { return Pacer().stats; }

void HostPauseKey() {
  PacerState& p = Pacer();
  if (!p.started) return;
  if (!p.paused) {
    p.pause_host = p.pause_from = Host(p);
    p.paused = true;
    p.step = false;
    p.pause_steady = HostSteadyNs();
    AudioPause();
    return;
  }
  // The host's clock goes on from where the pause (and its steps) left it,
  // and the sound from where the picture is.
  p.paused = false;
  p.stats.paused_ns += HostSteadyNs() - p.pause_steady;
  p.base = HostSteadyNs() - p.pause_host;
  p.lead_host = p.pause_host;
  AudioResume(p.pause_host - p.pause_from);
}

void HostStepKey() {
  PacerState& p = Pacer();
  if (p.paused) p.step = true;
}

bool HostPaused() { return Pacer().paused; }

void HostSeekTo(int64_t machine_ns) {
  PacerState& p = Pacer();
  if (p.paused) HostPauseKey();
  p.seek_to = machine_ns;
  p.seek_checked = 0;
  p.seek_steady = p.seek_serviced = HostSteadyNs();
  AudioSeekBegin();
}

void HostSeekKey(int64_t by_ns) {
  PacerState& p = Pacer();
  if (!p.started || p.seek_to >= 0) return;
  if (p.paused) HostPauseKey();
  if (by_ns > 0) HostSeekTo(Host(p) + by_ns);
  else p.rewind_to = std::max<int64_t>(1, Host(p) + by_ns);  // at the next pace
}

int64_t HostRewoundTo() { return -1; }  // a seek back starts the machine again here

}  // namespace pc
