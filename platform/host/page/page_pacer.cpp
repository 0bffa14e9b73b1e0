// The page's clock for the paced machine: the worker's steady clock.
//
// The machine sleeps when it has a new frame to show (until the frame's
// time), and otherwise only once it is kMaxAheadMs ahead of the page's
// clock: about as often as it shows a frame, not at every timer tick it
// polls for. kMaxAheadMs is longer than a frame of a flowing scene (about
// 55 ms at /F32), so that such a scene wakes the worker for its frames and
// its sound alone. It also sleeps when the program looks at its keyboard,
// until the page's clock is there: a key typed before the look is seen by
// it, not a frame later.
//
// A pause (the page's Pause or F9) stops the page's clock on the machine's
// scale, and with it the machine and the sound (faded by the audio output);
// a frame step (F10) lets the machine run until it has shown one frame
// more. A seek forward runs the machine at full speed, silently and without
// pictures, to its time. The machine sees none of it.
#include <emscripten.h>

#include <algorithm>
#include <cmath>

#include "platform/clock.h"
#include "platform/devices/display.h"
#include "platform/output/audio_out.h"
#include "platform/host/host_exit.h"
#include "platform/host/pacer.h"
#include "platform/host/page/page_host.h"
#include "platform/options.h"
#include "platform/services/bios.h"
#include "platform/services/keys.h"

namespace pc {
namespace {

constexpr double kMaxAheadMs = 70;
// A frame to show waits for its time unless it is this close; a look at the
// keyboard, unless this close.
constexpr double kFrameSlackMs = 2;
constexpr double kLookSlackMs = 1;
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
// While paused, the page's keys and sound are seen to this often.
constexpr double kPausedWakeMs = 50;
// A seek looks at the page's clock each kSeekCheckNs of machine time, and
// sees to the page's keys and sound each kSeekServiceMs of its clock.
constexpr int64_t kSeekCheckNs = 10'000'000;
constexpr double kSeekServiceMs = 100;

EM_JS(double, page_clock_ms, (), { return Module.odemoPage.clockMs(); });
// Waits until page time `until_ms`, showing the held frames that fall due;
// 1 when a key ended the wait early.
EM_JS(int, page_wait_until, (double until_ms), { return Module.odemoPage.waitUntil(until_ms); });
// For the page: paused or not, and where a seek is (machine seconds, -1:
// done).
EM_JS(void, page_paused, (int on), { Module.odemoPage.paused(on); });
EM_JS(void, page_seeking, (double at_s, double to_s), { Module.odemoPage.seeking(at_s, to_s); });
// A seek back: the page starts the program again from power-on with the
// run's keys (`keys`, in the --keys syntax a line each) and its time of
// day, and tells it (page_rewound_to) the machine time gone back to, in ns
// (exact in a double); -1 for a start of its own.
EM_JS(void, page_rewind, (const char* keys, int time_of_day_s, double to_ns), {
  Module.odemoPage.rewind(UTF8ToString(keys), time_of_day_s, to_ns);
});
EM_JS(double, page_rewound_to, (), { return Module.odemoPage.rewoundTo(); });

struct PacerState {
  double base_ms = NAN;  // the page's time at machine time 0
  // Paused: the page's clock on the machine's scale stands at pause_ms,
  // which a step moves on with the machine until it has shown a frame more
  // (past step_frames); pause_from_ms is where it stood at the pause.
  bool paused = false, step = false;
  double pause_ms = 0, pause_from_ms = 0;
  uint64_t step_frames = 0;
  // Seeking: the machine runs at full speed to seek_to.
  int64_t seek_to = -1, seek_checked = 0;
  double seek_serviced_ms = 0, seek_began_ms = 0;
  double checked_machine_ms = -1e300;
  double last_sleep_ms = 0;
  double sound_due_ms = 0;  // the page time by which the sound wants topping up
  int calls = 0;  // since the page's clock was read
  PaceStats stats;
};
PacerState g_pacer;

}  // namespace

void HostPaceStart() { g_pacer = PacerState{}; }

// The page's clock on the machine's scale.
double Host(const PacerState& p) { return p.paused ? p.pause_ms : page_clock_ms() - p.base_ms; }

int64_t HostPacedNow() { return std::isnan(g_pacer.base_ms) ? 0 : int64_t(Host(g_pacer) * 1e6); }
int64_t HostPaceLeadNs() { return 0; }
PaceStats HostPaceStats() { return g_pacer.stats; }

void HostPauseKey() {
  PacerState& p = g_pacer;
  if (std::isnan(p.base_ms) || p.seek_to >= 0) return;
  if (!p.paused) {
    p.pause_ms = p.pause_from_ms = Host(p);
    p.paused = true;
    p.step = false;
    AudioPause();
  } else {
    // The clock goes on from where the pause (and its steps) left it, and
    // the sound from where the picture is.
    p.paused = false;
    p.step = false;
    p.base_ms = page_clock_ms() - p.pause_ms;
    AudioResume(int64_t((p.pause_ms - p.pause_from_ms) * 1e6));
  }
  page_paused(p.paused);
}

void HostStepKey() {
  PacerState& p = g_pacer;
  if (p.paused && !p.step) {
    p.step = true;
    p.step_frames = PageFramesShown();
  }
}

bool HostPaused() { return g_pacer.paused; }

void HostSeekTo(int64_t machine_ns) {
  PacerState& p = g_pacer;
  if (p.paused) HostPauseKey();
  p.seek_to = machine_ns;
  p.seek_checked = 0;
  p.seek_began_ms = p.seek_serviced_ms = page_clock_ms();
  AudioSeekBegin();
  PageSetSeeking(true);
}

void HostSeekKey(int64_t by_ns) {
  PacerState& p = g_pacer;
  if (std::isnan(p.base_ms) || p.seek_to >= 0) return;
  if (p.paused) HostPauseKey();
  PageSeekTo(HostPacedNow() + by_ns);
}

void PageSeekTo(int64_t machine_ns) {
  if (machine_ns >= HostPacedNow()) {
    if (g_pacer.seek_to < 0) HostSeekTo(machine_ns);
    return;
  }
  page_rewind(FormatKeySpec(AllKeys()).c_str(), int(BiosStartTimeOfDay()),
              double(std::max<int64_t>(1, machine_ns)));
  HostExitProgram(0);
}

int64_t HostRewoundTo() { return int64_t(page_rewound_to()); }

namespace {

// A seek under way: the page's keys and sound seen to now and then, and
// its progress told. False once it has reached its time, where the page's
// clock is taken up.
bool Seeking(PacerState& p, int64_t machine_ns) {
  if (machine_ns < p.seek_to) {
    if (machine_ns - p.seek_checked < kSeekCheckNs) return true;
    p.seek_checked = machine_ns;
    const double now = page_clock_ms();
    if (now - p.seek_serviced_ms >= kSeekServiceMs) {
      p.seek_serviced_ms = now;
      page_seeking(double(machine_ns) / 1e9, double(p.seek_to) / 1e9);
      PageTakeKeys();
      PageAudioFeed(now);
    }
    return true;
  }
  const double now = page_clock_ms();
  ++p.stats.seeks;
  p.stats.seek_ns = std::max(p.stats.seek_ns, int64_t((now - p.seek_began_ms) * 1e6));
  p.seek_to = -1;
  PageSetSeeking(false);
  AudioSeekEnd();
  page_seeking(-1, (now - p.seek_began_ms) / 1e3);
  p.base_ms = now - double(machine_ns) / 1e6;
  p.checked_machine_ms = -1e300;
  return false;
}

// While paused: the page's keys and sound, until the pause ends or a step
// wants the machine to run on.
void HoldWhilePaused(PacerState& p, int64_t machine_ns) {
  while (p.paused) {
    if (p.step) {
      if (PageFramesShown() == p.step_frames) {
        p.pause_ms = std::max(p.pause_ms, double(machine_ns) / 1e6);
        return;
      }
      p.step = false;
    }
    PageSleep(kPausedWakeMs);
  }
}

}  // namespace

void HostPaceTo(int64_t machine_ns) {
  PacerState& p = g_pacer;
  if (p.seek_to >= 0 && Seeking(p, machine_ns)) return;
  if (p.paused) {
    HoldWhilePaused(p, machine_ns);
    if (p.paused) return;  // a step's frame to come
  }
  const double machine_ms = double(machine_ns) / 1e6;
  const bool frame = DisplayPresentDue();
  if (!frame && machine_ms - p.checked_machine_ms < kCheckEveryMs &&
      machine_ms >= p.checked_machine_ms && ++p.calls < kCheckEveryCalls)
    return;
  p.checked_machine_ms = machine_ms;
  p.calls = 0;
  const double host_ms = page_clock_ms();
  // The sound's ring is topped up while the machine runs, too: it then
  // needs to hold little more than the worker's late wakes.
  if (host_ms >= p.sound_due_ms) p.sound_due_ms = PageAudioFeed(host_ms);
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

void HostPaceLook(int64_t machine_ns) {
  PacerState& p = g_pacer;
  if (std::isnan(p.base_ms) || p.paused || p.seek_to >= 0) return;
  const double ahead = double(machine_ns) / 1e6 - Host(p);
  if (ahead > kLookSlackMs && ahead <= kMaxLeadMs) {
    PageSleep(ahead);
    p.last_sleep_ms = page_clock_ms();
  } else {
    PageTakeKeys();
  }
}

void PageSleep(double ms) {
  const double until = page_clock_ms() + ms;
  double sound_due = PageAudioFeed(page_clock_ms());
  for (;;) {
    PageTakeKeys();
    const double wake = std::min(until, sound_due);
    if (!page_wait_until(wake) && wake >= until) break;
    sound_due = PageAudioFeed(page_clock_ms());
  }
  g_pacer.sound_due_ms = PageAudioFeed(page_clock_ms());
}

}  // namespace pc
