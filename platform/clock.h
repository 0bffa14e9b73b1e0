// The machine clock. Machine time advances only when the program waits or
// polls, running the events that fall due on the way, so a run is
// deterministic. Virtual mode (headless) runs as fast as the CPU allows.
// Paced mode is the same clock whose waits also wait for the host's
// (platform/host/pacer.h): the show in real time, in a window or a page,
// with the headless run's machine times, frames and sound. The host never
// adds its own delays (start-up, opening a device, presenting) to machine
// time: it only decides when to sleep until the machine's next time is due.
#pragma once
#include <cstdint>
#include <functional>

namespace pc {

enum class ClockMode { Virtual, Paced };

constexpr int64_t kNsPerSecond = 1'000'000'000;

void ClockInit(ClockMode mode);
ClockMode GetClockMode();

// Machine time in nanoseconds since power-on: inside a timer tick the tick's
// time, otherwise the time the machine has reached.
int64_t Now();
// The host's clock on the machine's scale: paced, where the host is in the
// show (the machine runs a little ahead of it, or behind it while busy);
// virtual, Now().
int64_t HostNow();

// A source of timed events: `next` answers the machine time of its next event
// (INT64_MAX for none); `fire` runs it. The clock fires them in time order
// while it advances.
struct TimedSource {
  std::function<int64_t()> next;
  std::function<void()> fire;
};
int AddTimedSource(TimedSource source);
void RemoveTimedSource(int id);

// Called at every idle with the machine time, on the main thread: recording
// and the terminal's keys hang here.
int AddIdleHook(std::function<void()> hook);
void RemoveIdleHook(int id);

// Advances machine time to `t`, firing the events due on the way (paced: at
// the host's pace).
void IdleUntil(int64_t t);

// The program looks at its keyboard now. Paced, the host's clock first
// catches up with machine time, and the keys the host types meanwhile come
// at this instant (TypeKeyNext), so that the look sees every key typed
// before it: a machine running ahead would otherwise take them after the
// look, and the program would see them only at its next. Only the first look
// at an instant waits and takes keys. Virtual: nothing.
void KeyboardLook();
// Whether a KeyboardLook is waiting for the host.
bool InKeyboardLook();

// PauseMs of the console: a wait of that many milliseconds of machine time.
void PauseMs(uint32_t ms);

// Runs the idle hooks without advancing time.
void RunIdleHooks();

// For the timer (cpu.cpp): the time Now() answers while an event of the
// machine runs (-1: none).
void SetEventTime(int64_t t);

}  // namespace pc
