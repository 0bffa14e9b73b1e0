#include "platform/clock.h"

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

#include "platform/host/host_clock.h"
#include "platform/host/pacer.h"
#include "platform/services/console.h"

namespace pc {
namespace {

// A program that woke this late (the host stalled, or the process was
// stopped) takes up the host's time instead of working through the backlog.
constexpr int64_t kMaxLagNs = 100'000'000;
constexpr int64_t kProgramStepNs = 1'000'000;
// A wake moves on to the next edge only this far (a 70 Hz retrace period).
constexpr int64_t kGatherNs = 14'300'000;
constexpr int64_t kWakeSlackNs = 1'000'000;

enum class Program { Running, Sleeping, InHostCall };

struct ClockState {
  ClockMode mode = ClockMode::Virtual;
  int64_t virtual_now = 0;
  // Real mode: the host's steady clock at power-on, and the program's time,
  // anchor_machine + (HostNow() - anchor_host).
  int64_t start_host = 0;
  int64_t anchor_machine = 0, anchor_host = 0;
  bool holding = false;  // the program's thread holds the machine lock
  Program program = Program::Running;
  int64_t sleep_until = 0;
  bool stretched = false;  // the host sleeps past sleep_until, to a wake edge
  int64_t host_call_time = 0;  // the program's time when the host call began
  bool host_call_takes_time = false;
  int64_t frontier = 0;  // the ticks have been run up to here
  int64_t event_time = -1;
  void (*catch_up)(int64_t) = nullptr;
  int64_t (*next_edge)(int64_t) = nullptr;
  std::map<int, TimedSource> sources;
  std::map<int, std::function<void()>> hooks;
  // The same in id order, flat: every idle walks them.
  std::vector<TimedSource*> source_list;
  std::vector<std::function<void()>*> hook_list;
  int next_id = 1;
  bool in_hooks = false;
  ClockStats stats;
};

ClockState& C() {
  static ClockState* state = new ClockState();
  return *state;
}

// Whether Observe has ticks to catch up (clock_detail::observe_armed).
void Rearm(const ClockState& c) {
  clock_detail::observe_armed = c.mode == ClockMode::Real && c.catch_up && c.event_time < 0;
}

void Relist(ClockState& c) {
  c.source_list.clear();
  for (auto& [id, source] : c.sources) c.source_list.push_back(&source);
  c.hook_list.clear();
  for (auto& [id, hook] : c.hooks) c.hook_list.push_back(&hook);
}

void Anchor(ClockState& c, int64_t machine, int64_t host) {
  c.anchor_machine = machine;
  c.anchor_host = host;
}

// The program's time: where its last wait ended, moved on by the host time
// the program has run since in steps of kProgramStepNs. So a burst of port
// accesses (the AdLib's set-up writes) takes no machine time, as headless,
// and a long computation still sees the time go on.
int64_t ProgramTime(ClockState& c) {
  int64_t host = HostNow();
  if (host - c.anchor_host >= kProgramStepNs)
    Anchor(c, c.anchor_machine + (host - c.anchor_host), host);
  return c.anchor_machine;
}

// The due source with the earliest event at or before `limit`, or null.
TimedSource* EarliestDue(int64_t limit, int64_t* when) {
  TimedSource* best = nullptr;
  int64_t best_t = INT64_MAX;
  for (TimedSource* source : C().source_list) {
    int64_t t = source->next();
    if (t <= limit && t < best_t) {
      best = source;
      best_t = t;
    }
  }
  *when = best_t;
  return best;
}

// The earliest event before `limit` a real-mode wait must end for, else
// `limit`. Whether a source wakes is asked only when its event comes first.
int64_t EarliestWake(int64_t limit) {
  int64_t best = limit;
  for (TimedSource* source : C().source_list) {
    int64_t t = source->next();
    if (t < best && (!source->wakes || source->wakes(limit))) best = t;
  }
  return best;
}

void FireDueReal() {
  int64_t when;
  for (int guard = 0; guard < 1000; ++guard) {
    TimedSource* s = EarliestDue(Now(), &when);
    if (!s) break;
    s->fire();
  }
}

// Real mode: sleeps until machine time `deadline` or a wake; the program's
// time then is the deadline, or on an early wake where the machine got to.
void SleepUntil(ClockState& c, int64_t deadline) {
  c.program = Program::Sleeping;
  c.sleep_until = deadline;
  if (!c.holding) HostMachineLock();  // after ClockStop
  // A wait with no end still looks at the time now and then.
  const int64_t host_then = HostNow();
  int64_t until = std::min(deadline, host_then + kNsPerSecond);
  // Only a wait the host has yet to reach: one it has passed ends at once.
  if (until == deadline && deadline > host_then && c.next_edge) {
    const int64_t edge = c.next_edge(deadline);
    if (edge - deadline <= kGatherNs) until = edge;
  }
  c.stretched = until > deadline;
  if (until > host_then) ++c.stats.host_sleeps;
  HostSleepUntil(c.start_host + until);
  if (!c.holding) HostMachineUnlock();
  c.program = Program::Running;
  int64_t host = HostNow();
  if (host >= deadline) {
    Anchor(c, deadline, host);
  } else {
    Anchor(c, std::max(ProgramTime(c), c.frontier), host);
  }
  int64_t lag = host - c.anchor_machine;
  ++c.stats.sleeps;
  c.stats.max_lag_ns = std::max(c.stats.max_lag_ns, lag);
  if (lag > kMaxLagNs) {
    Anchor(c, host, host);
    ++c.stats.stalls;
  }
}

}  // namespace

void ClockInit(ClockMode mode) {
  ClockState& c = C();
  c.mode = mode;
  c.virtual_now = 0;
  c.sources.clear();
  c.hooks.clear();
  Relist(c);
  c.event_time = -1;
  c.catch_up = nullptr;
  c.next_edge = nullptr;
  c.frontier = 0;
  c.program = Program::Running;
  c.start_host = HostSteadyNs();
  c.stats = ClockStats();
  Rearm(c);
  Anchor(c, 0, 0);
  if (mode == ClockMode::Real) {
    HostFineSleeps();
    if (!c.holding) HostMachineLock();
    c.holding = true;
  } else {
    ClockStop();
  }
}

void ClockStop() {
  ClockState& c = C();
  c.catch_up = nullptr;
  Rearm(c);
  if (c.holding) HostMachineUnlock();
  c.holding = false;
}

ClockStats GetClockStats() { return C().stats; }

ClockMode GetClockMode() { return C().mode; }
bool IsVirtualClock() { return C().mode != ClockMode::Real; }

int64_t Now() {
  ClockState& c = C();
  if (c.event_time >= 0) return c.event_time;
  if (c.mode != ClockMode::Real) return c.virtual_now;
  return ProgramTime(c);
}

int64_t HostNow() {
  const ClockState& c = C();
  if (c.mode != ClockMode::Real) return c.virtual_now;
  return HostSteadyNs() - c.start_host;
}

int AddTimedSource(TimedSource source) {
  int id = C().next_id++;
  C().sources.emplace(id, std::move(source));
  Relist(C());
  return id;
}
void RemoveTimedSource(int id) {
  C().sources.erase(id);
  Relist(C());
}

int AddIdleHook(std::function<void()> hook) {
  int id = C().next_id++;
  C().hooks.emplace(id, std::move(hook));
  Relist(C());
  return id;
}
void RemoveIdleHook(int id) {
  C().hooks.erase(id);
  Relist(C());
}

void RunIdleHooks() {
  ClockState& c = C();
  if (c.in_hooks) return;  // a hook that idles must not recurse
  CheckInterrupt();
  c.in_hooks = true;
  for (size_t i = 0; i < c.hook_list.size(); ++i) (*c.hook_list[i])();
  c.in_hooks = false;
  if (c.mode == ClockMode::Real) FireDueReal();
}

void IdleUntil(int64_t t) {
  ClockState& c = C();
  RunIdleHooks();
  if (c.mode != ClockMode::Real) {
    int64_t when;
    while (TimedSource* s = EarliestDue(t, &when)) {
      if (when > c.virtual_now) c.virtual_now = when;
      s->fire();
    }
    if (t > c.virtual_now && t != INT64_MAX) c.virtual_now = t;
    if (c.mode == ClockMode::Paced) HostPaceTo(c.virtual_now);
    return;
  }
  Observe();
  int64_t deadline = EarliestWake(t);
  if (deadline > Now()) {
    SleepUntil(c, deadline);
    // What fell due meanwhile (a retrace's picture) is seen to before the
    // program goes on.
    RunIdleHooks();
  }
  Observe();
}

void Wake() {
  ClockState& c = C();
  if (c.mode != ClockMode::Real || c.program != Program::Sleeping) return;
  // An event at the wait's end or past it (the tick it waits for, run by the
  // sound device's catch-up; the wait's end is a guess at the tick's time,
  // within a fast timer's period) in a wait stretched to a wake edge: woken
  // now, the program would draw and wait for that edge, with a wake of its
  // own.
  if (c.stretched && Now() >= c.sleep_until - kWakeSlackNs) return;
  HostWake();
}

void PauseMs(uint32_t ms) {
  int64_t target = Now() + int64_t(ms) * 1'000'000;
  do {
    IdleUntil(target);
  } while (Now() < target);
}

namespace clock_detail {
bool observe_armed = false;

void ObserveCatchUp() {
  ClockState& c = C();
  int64_t t = ProgramTime(c);
  if (t > c.frontier) c.frontier = t;
  c.catch_up(c.frontier);
}
}  // namespace clock_detail

void SetWakeEdges(int64_t (*next_edge)(int64_t t)) { C().next_edge = next_edge; }

void SetEventTime(int64_t t) {
  C().event_time = t;
  Rearm(C());
}
void SetCatchUp(void (*catch_up)(int64_t until)) {
  C().catch_up = catch_up;
  Rearm(C());
}

bool CatchUpFromHost(void (*then)(int64_t until)) {
  if (!HostMachineTryLock()) return false;
  ClockState& c = C();
  bool ran = false;
  if (c.mode == ClockMode::Real && c.catch_up && c.program != Program::Running) {
    // A sleeping program acts next at the end of its sleep; one that waits
    // on the host goes on where it was.
    int64_t limit = c.program == Program::Sleeping ? std::min(HostNow(), c.sleep_until)
                    : c.host_call_takes_time       ? std::max(c.host_call_time, HostNow())
                                                    : c.host_call_time;
    if (limit > c.frontier) c.frontier = limit;
    c.catch_up(c.frontier);
    if (then) then(c.frontier);
    ran = true;
  }
  HostMachineUnlock();
  return ran;
}

void HostCallBegin(bool time_goes_on) {
  ClockState& c = C();
  // Inside a tick the machine stays held: the call just takes its time.
  if (c.mode != ClockMode::Real || !c.holding || c.program != Program::Running ||
      c.event_time >= 0)
    return;
  c.program = Program::InHostCall;
  c.host_call_time = ProgramTime(c);
  c.host_call_takes_time = time_goes_on;
  HostMachineUnlock();
}

void HostCallEnd() {
  ClockState& c = C();
  if (c.program != Program::InHostCall) return;
  HostMachineLock();
  c.program = Program::Running;
  // The host's time is not the program's: it goes on where it was, or where
  // the timer got to.
  Anchor(c, c.host_call_takes_time ? std::max(c.host_call_time, c.frontier) : c.host_call_time, HostNow());
}

}  // namespace pc
