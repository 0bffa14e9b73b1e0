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
// The program looks at its keyboard at `machine_ns`: wait until the host's
// clock has reached it (without a host's usual lead), seeing to the host's
// events; their keys come at that machine time (KeyboardLook).
void HostPaceLook(int64_t machine_ns);
// The host's clock on the machine's scale.
int64_t HostPacedNow();
// How far the machine runs ahead of the host on average: its sound reaches
// the device's queue that much early.
int64_t HostPaceLeadNs();

// The host's keys for the show (a window's Pause or F9, F10): pause or go
// on; while paused, show the next frame. The machine never sees them, and
// its time, the picture and the sound stand still while paused.
void HostPauseKey();
void HostStepKey();
bool HostPaused();
// Runs the machine at full speed to machine_ns, silently and without
// pictures (--start, a seek forward), then goes on at the host's pace; a
// window's Right and Left arrows seek by_ns on or back (back: the machine
// starts again from power-on, ProgramRewind, and seeks forward).
void HostSeekTo(int64_t machine_ns);
void HostSeekKey(int64_t by_ns);
// A host that starts the program anew for a seek back (the page, whose
// build cannot start the machine again within the program) answers the
// machine time gone back to; the others -1.
int64_t HostRewoundTo();

// How the pacing went, for realtime.txt.
struct PaceStats {
  uint64_t sleeps = 0;
  int64_t max_late_ns = 0;     // the latest a sleep ended after its time
  uint64_t rebases = 0;        // the machine fell too far behind
  int64_t skipped_ns = 0;      // host time given up at those
  int64_t max_behind_ns = 0;   // the furthest behind short of a rebase
  int64_t paused_ns = 0;       // host time spent paused
  uint64_t seeks = 0;
  int64_t seek_ns = 0;         // the longest seek's host time
};
PaceStats HostPaceStats();

}  // namespace pc
