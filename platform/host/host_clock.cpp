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

// A wait this short is spun, with the machine given up, rather than slept:
// a sleep and its wake cost the host about as much CPU time, and the
// blanking waits of a palette's slow load are this short.
constexpr int64_t kSpinNs = 30'000;

void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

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
  if (until_ns - HostSteadyNs() <= kSpinNs) {
    h.machine.unlock();
    while (!h.woken.load(std::memory_order_acquire) && HostSteadyNs() < until_ns) SpinPause();
    h.machine.lock();
    return h.woken.exchange(false);
  }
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
