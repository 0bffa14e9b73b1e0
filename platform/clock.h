// The machine clock. Real mode follows the host's steady clock; virtual mode
// (headless) advances only when the program waits or polls, running the
// events that fall due on the way, so a run is deterministic and as fast as
// the CPU allows. Paced mode is virtual mode whose waits also wait for the
// host's clock (platform/host/pacer.h): the show in real time on a host
// without threads (the web page), with the headless run's determinism.
//
// In real mode the program has a time of its own: a wait ends at the time it
// waited for, however late the host woke, and from there the program's time
// goes on with the host's in steps of 1 ms. So a device write after
// PauseMs(3) comes exactly 3 ms of machine time after the one before it, and
// a burst of port accesses takes no time, as headless. The program's time
// never runs ahead of the host's; timer ticks never run ahead of the
// program's (cpu.h), so both see one order of events.
#pragma once
#include <cstdint>
#include <functional>

namespace pc {

enum class ClockMode { Real, Virtual, Paced };

constexpr int64_t kNsPerSecond = 1'000'000'000;

// Real mode: the calling thread runs the program and holds the machine
// until ClockStop.
void ClockInit(ClockMode mode);
void ClockStop();
ClockMode GetClockMode();

// Real mode: sleeps taken, the latest the host woke the program from one
// (the program's time lags the host's by that much), and the stalls after
// which the program took up the host's time, dropping the backlog.
struct ClockStats {
  uint64_t sleeps = 0;
  uint64_t host_sleeps = 0;  // of those, the ones the host had not yet reached
  int64_t max_lag_ns = 0;
  uint64_t stalls = 0;
};
ClockStats GetClockStats();

// Virtual or paced: the machine runs its events itself, on the main thread.
bool IsVirtualClock();

// Machine time in nanoseconds since power-on: inside a timer tick the tick's
// time, otherwise the program's time.
int64_t Now();
// Real mode: the host's steady clock on the same scale (the program's time
// lags it by how late the host woke from the last wait). Virtual: Now().
int64_t HostNow();

// A source of timed events: `next` answers the machine time of its next event
// (INT64_MAX for none); `fire` runs it. In virtual mode the clock fires them in
// time order while it advances; in real mode they are checked at every idle,
// and a wait ends for the earliest.
struct TimedSource {
  std::function<int64_t()> next;
  std::function<void()> fire;
  // Real mode: whether a wait that would end at `until` must end for the
  // next event (unset: always); one that need not is fired at the first
  // idle after its time.
  std::function<bool(int64_t until)> wakes;
};
int AddTimedSource(TimedSource source);
void RemoveTimedSource(int id);

// Real mode: the host wakes the sleeping program at the first of these edges
// (the display's retrace starts) at or after the end of its wait, when that
// is less than a retrace period later. The wait still ends at its own time;
// the program's time then lags the host's by the difference, and a wait for
// the edge that follows (the program waits for the tick, then the retrace)
// takes no wake of its own. Null: wakes at the wait's end.
void SetWakeEdges(int64_t (*next_edge)(int64_t t));

// Called at every idle with the machine time, on the main thread: display
// presentation, recording and host event pumps hang here.
int AddIdleHook(std::function<void()> hook);
void RemoveIdleHook(int id);

// Waits until machine time `t` or until Wake() is called (real mode only),
// whichever comes first. Virtual mode jumps there, firing due events.
void IdleUntil(int64_t t);
// Ends a real-mode IdleUntil early (a key, a tick). Call with the machine held.
void Wake();

// PauseMs of the console: a wait of that many milliseconds of machine time.
void PauseMs(uint32_t ms);

// Runs the idle hooks and due real-mode events without waiting.
void RunIdleHooks();

// The program observes the machine (a port, the tick count, a key): in real
// mode the timer ticks due by the program's time run first. Inline: nothing
// is to be caught up unless the clock is real, a catch-up is set and no
// event of the machine is running (observe_armed).
namespace clock_detail {
extern bool observe_armed;
void ObserveCatchUp();
}  // namespace clock_detail
inline void Observe() {
  if (clock_detail::observe_armed) clock_detail::ObserveCatchUp();
}

// For the timer (cpu.cpp): the time Now() answers while an event of the
// machine runs (-1: none), and the catch-up Observe runs.
void SetEventTime(int64_t t);
void SetCatchUp(void (*catch_up)(int64_t until));

// From a thread other than the program's (the audio device's): when the
// machine is free at once, runs the ticks due by the latest time the
// program cannot yet have looked past, then `then` (with the machine held),
// and answers true. False when the program is busy with the machine.
bool CatchUpFromHost(void (*then)(int64_t until));

// Around a host call made for the program that may block it (presenting a
// picture, handing a frame to the recorder): the machine is given up
// meanwhile, and the call takes none of the program's time, as it would take
// none headless. One the user asked for, which may take long (a screenshot),
// lets the timer go on meanwhile instead, as on a PC the program would just
// have been busy: the sound plays on.
void HostCallBegin(bool time_goes_on = false);
void HostCallEnd();

}  // namespace pc
