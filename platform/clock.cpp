#include "platform/clock.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/host/pacer.h"
#include "platform/services/console.h"

namespace pc {
namespace {

// Longest real-time sleep between idle hooks, so the host's events are pumped.
constexpr int64_t kMaxRealSleepNs = 5'000'000;

struct ClockState {
  ClockMode mode = ClockMode::Virtual;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::atomic<int64_t> virtual_now{0};
  std::mutex wake_mutex;
  std::condition_variable wake_cv;
  bool woken = false;
  std::map<int, TimedSource> sources;
  std::map<int, std::function<void()>> hooks;
  int next_id = 1;
  bool in_hooks = false;
};

ClockState& C() {
  static ClockState* state = new ClockState();
  return *state;
}

// The due source with the earliest event at or before `limit`, or null.
TimedSource* EarliestDue(int64_t limit, int64_t* when) {
  TimedSource* best = nullptr;
  int64_t best_t = INT64_MAX;
  for (auto& [id, source] : C().sources) {
    int64_t t = source.next();
    if (t <= limit && t < best_t) {
      best = &source;
      best_t = t;
    }
  }
  *when = best_t;
  return best;
}

int64_t EarliestEvent() {
  int64_t best = INT64_MAX;
  for (auto& [id, source] : C().sources) best = std::min(best, source.next());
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

}  // namespace

void ClockInit(ClockMode mode) {
  ClockState& c = C();
  c.mode = mode;
  c.start = std::chrono::steady_clock::now();
  c.virtual_now = 0;
  c.sources.clear();
  c.hooks.clear();
  c.woken = false;
  // Short sleeps (display blanking is 16 us) need a fine timer.
#ifdef __linux__
  if (mode == ClockMode::Real) prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
#endif
}

ClockMode GetClockMode() { return C().mode; }
bool IsVirtualClock() { return C().mode != ClockMode::Real; }

int64_t Now() {
  ClockState& c = C();
  if (c.mode != ClockMode::Real) return c.virtual_now.load(std::memory_order_relaxed);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now() - c.start).count();
}

int AddTimedSource(TimedSource source) {
  int id = C().next_id++;
  C().sources.emplace(id, std::move(source));
  return id;
}
void RemoveTimedSource(int id) { C().sources.erase(id); }

int AddIdleHook(std::function<void()> hook) {
  int id = C().next_id++;
  C().hooks.emplace(id, std::move(hook));
  return id;
}
void RemoveIdleHook(int id) { C().hooks.erase(id); }

void RunIdleHooks() {
  ClockState& c = C();
  if (c.in_hooks) return;  // a hook that idles must not recurse
  CheckInterrupt();
  c.in_hooks = true;
  for (auto& [id, hook] : c.hooks) hook();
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
  int64_t now = Now();
  int64_t deadline = std::min({t, EarliestEvent(), now + kMaxRealSleepNs});
  std::unique_lock<std::mutex> lock(c.wake_mutex);
  if (deadline > now) {
    c.wake_cv.wait_until(lock, c.start + std::chrono::nanoseconds(deadline),
                         [&] { return c.woken; });
  }
  c.woken = false;
  lock.unlock();
  FireDueReal();
}

void Wake() {
  ClockState& c = C();
  {
    std::lock_guard<std::mutex> lock(c.wake_mutex);
    c.woken = true;
  }
  c.wake_cv.notify_all();
}

void PauseMs(uint32_t ms) {
  int64_t target = Now() + int64_t(ms) * 1'000'000;
  do {
    IdleUntil(target);
  } while (Now() < target);
}

}  // namespace pc
