// The paced clock's host side: machine time has reached `machine_ns`; wait
// until the host's clock has too (or nearly: a host may let the machine run
// a little ahead, so that it sleeps less often). The host's clock starts
// with the machine's and is taken up again from where the machine is when
// the machine falls far behind (a long computation, a page in the
// background). While it waits the host sees to its own events: its keys
// reach the machine at the machine time the wait is at (TypeKeyNext).
#pragma once
#include <cstdint>

namespace pc {

// A new run: the host's clock is set to the machine's at the first pace.
void HostPaceStart();
void HostPaceTo(int64_t machine_ns);
// The host's clock on the machine's scale.
int64_t HostPacedNow();
// How far the machine runs ahead of the host on average: its sound reaches
// the device's queue that much early.
int64_t HostPaceLeadNs();

// How the pacing went, for realtime.txt.
struct PaceStats {
  uint64_t sleeps = 0;
  int64_t max_late_ns = 0;     // the latest a sleep ended after its time
  uint64_t rebases = 0;        // the machine fell too far behind
  int64_t skipped_ns = 0;      // host time given up at those
  int64_t max_behind_ns = 0;   // the furthest behind short of a rebase
  int64_t paused_ns = 0;       // host time spent paused
};
PaceStats HostPaceStats();

}  // namespace pc
