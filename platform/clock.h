// The machine clock. Real mode follows the host's steady clock; virtual mode
// (headless) advances only when the program waits or polls, running the
// events that fall due on the way, so a run is deterministic and as fast as
// the CPU allows. Paced mode is virtual mode whose waits also wait for the
// host's clock (platform/host/pacer.h): the show in real time on a host
// without threads (the web page), with the headless run's determinism.
#pragma once
#include <cstdint>
#include <functional>

namespace pc {

enum class ClockMode { Real, Virtual, Paced };

constexpr int64_t kNsPerSecond = 1'000'000'000;

void ClockInit(ClockMode mode);
ClockMode GetClockMode();
// Virtual or paced: the machine runs its events itself, on the main thread.
bool IsVirtualClock();

// Machine time in nanoseconds since power-on.
int64_t Now();

// A source of timed events: `next` answers the machine time of its next event
// (INT64_MAX for none); `fire` runs it. In virtual mode the clock fires them in
// time order while it advances; in real mode they are checked at every idle.
struct TimedSource {
  std::function<int64_t()> next;
  std::function<void()> fire;
};
int AddTimedSource(TimedSource source);
void RemoveTimedSource(int id);

// Called at every idle with the machine time, on the main thread: display
// presentation, recording and host event pumps hang here.
int AddIdleHook(std::function<void()> hook);
void RemoveIdleHook(int id);

// Waits until machine time `t` or until Wake() is called (real mode only),
// whichever comes first. Virtual mode jumps there, firing due events.
void IdleUntil(int64_t t);
// Ends a real-mode IdleUntil early (from any thread: a key, a tick).
void Wake();

// PauseMs of the console: a wait of about that many milliseconds.
void PauseMs(uint32_t ms);

// Runs the idle hooks and due real-mode events without waiting.
void RunIdleHooks();

}  // namespace pc
