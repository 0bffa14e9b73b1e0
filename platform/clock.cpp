#include "platform/clock.h"

#include <climits>
#include <map>
#include <vector>

#include "platform/host/pacer.h"
#include "platform/services/console.h"

namespace pc {
namespace {

struct ClockState {
  ClockMode mode = ClockMode::Virtual;
  int64_t virtual_now = 0;
  int64_t event_time = -1;
  std::map<int, TimedSource> sources;
  std::map<int, std::function<void()>> hooks;
  // The same in id order, flat: every idle walks them.
  std::vector<TimedSource*> source_list;
  std::vector<std::function<void()>*> hook_list;
  int next_id = 1;
  bool in_hooks = false;
  bool in_look = false;
  int64_t looked_at = -1;  // the machine time of the latest KeyboardLook
};

ClockState& Clock() {
  static ClockState* state = new ClockState();
  return *state;
}

void Relist(ClockState& c) {
  c.source_list.clear();
  for (auto& [id, source] : c.sources) c.source_list.push_back(&source);
  c.hook_list.clear();
  for (auto& [id, hook] : c.hooks) c.hook_list.push_back(&hook);
}

// The due source with the earliest event at or before `limit`, or null.
TimedSource* EarliestDue(int64_t limit, int64_t* when) {
  TimedSource* best = nullptr;
  int64_t best_t = INT64_MAX;
  for (TimedSource* source : Clock().source_list) {
    int64_t t = source->next();
    if (t <= limit && t < best_t) {
      best = source;
      best_t = t;
    }
  }
  *when = best_t;
  return best;
}

}  // namespace

void ClockInit(ClockMode mode) {
  ClockState& c = Clock();
  c.mode = mode;
  c.virtual_now = 0;
  c.sources.clear();
  c.hooks.clear();
  Relist(c);
  c.event_time = -1;
  c.looked_at = -1;
  if (mode == ClockMode::Paced) HostPaceStart();
}

ClockMode GetClockMode() { return Clock().mode; }

int64_t Now() {
  const ClockState& c = Clock();
  return c.event_time >= 0 ? c.event_time : c.virtual_now;
}

int64_t HostNow() {
  const ClockState& c = Clock();
  return c.mode == ClockMode::Paced ? HostPacedNow() : c.virtual_now;
}

int AddTimedSource(TimedSource source) {
  int id = Clock().next_id++;
  Clock().sources.emplace(id, std::move(source));
  Relist(Clock());
  return id;
}
void RemoveTimedSource(int id) {
  Clock().sources.erase(id);
  Relist(Clock());
}

int AddIdleHook(std::function<void()> hook) {
  int id = Clock().next_id++;
  Clock().hooks.emplace(id, std::move(hook));
  Relist(Clock());
  return id;
}
void RemoveIdleHook(int id) {
  Clock().hooks.erase(id);
  Relist(Clock());
}

void RunIdleHooks() {
  ClockState& c = Clock();
  if (c.in_hooks) return;  // a hook that idles must not recurse
  CheckInterrupt();
  c.in_hooks = true;
  for (size_t i = 0; i < c.hook_list.size(); ++i) (*c.hook_list[i])();
  c.in_hooks = false;
}

void IdleUntil(int64_t t) {
  ClockState& c = Clock();
  RunIdleHooks();
  const bool paced = c.mode == ClockMode::Paced;
  int64_t when;
  while (TimedSource* s = EarliestDue(t, &when)) {
    if (when > c.virtual_now) c.virtual_now = when;
    // Each event waits for its time on the host; a key the host takes
    // meanwhile comes after it.
    if (paced) HostPaceTo(c.virtual_now);
    s->fire();
  }
  if (t > c.virtual_now && t != INT64_MAX) c.virtual_now = t;
  if (paced) HostPaceTo(c.virtual_now);
}

void KeyboardLook() {
  ClockState& c = Clock();
  // Only the first look at an instant: a key the host took at a later one
  // (the program flushing its keyboard after reading a key) would be one a
  // headless run delivers before the first.
  if (c.mode != ClockMode::Paced || c.event_time >= 0 || c.in_look || c.virtual_now == c.looked_at) return;
  c.looked_at = c.virtual_now;
  c.in_look = true;
  HostPaceLook(c.virtual_now);
  c.in_look = false;
}

bool InKeyboardLook() { return Clock().in_look; }

void PauseMs(uint32_t ms) { IdleUntil(Now() + int64_t(ms) * 1'000'000); }

void SetEventTime(int64_t t) { Clock().event_time = t; }

}  // namespace pc
