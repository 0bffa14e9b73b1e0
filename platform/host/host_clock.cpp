#include "platform/host/host_clock.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pc {
namespace {

struct HostClockState {
  std::mutex machine;
  std::condition_variable wake_cv;
  std::atomic<bool> woken{false};  // set with `machine` held
};

// A sleep that would end sooner than this lasts this long. A sleep and its
// wake cost the host 30-45 us of CPU time, more than the blanking waits of a
// palette's slow load (768 of them in 24 ms) last; the program's time still
// ends each wait at its own time, and the waits that fall within the longer
// sleep end at once, without a sleep of their own.
constexpr int64_t kShortestSleepNs = 1'000'000;

HostClockState& H() {
  static HostClockState* state = new HostClockState();
  return *state;
}

}  // namespace

int64_t HostSteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch()).count();
}

void HostFineSleeps() {
#ifdef __linux__
  prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
#endif
}

void HostMachineLock() { H().machine.lock(); }
void HostMachineUnlock() { H().machine.unlock(); }
bool HostMachineTryLock() { return H().machine.try_lock(); }

bool HostSleepUntil(int64_t until_ns) {
  HostClockState& h = H();
  const int64_t now = HostSteadyNs();
  if (until_ns <= now) return h.woken.exchange(false);
  until_ns = std::max(until_ns, now + kShortestSleepNs);
  std::unique_lock<std::mutex> lock(h.machine, std::adopt_lock);
  auto until = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(until_ns));
  h.wake_cv.wait_until(lock, until, [&] { return h.woken.load(); });
  lock.release();  // the caller goes on holding it
  return h.woken.exchange(false);
}

void HostWake() {
  HostClockState& h = H();
  h.woken = true;
  h.wake_cv.notify_one();
}

}  // namespace pc
