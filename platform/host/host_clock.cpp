#include "platform/host/host_clock.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pc {
namespace {

struct HostClockState {
  std::mutex machine;
  std::condition_variable wake_cv;
  bool woken = false;  // guarded by `machine`
};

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
  std::unique_lock<std::mutex> lock(h.machine, std::adopt_lock);
  auto until = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(until_ns));
  h.wake_cv.wait_until(lock, until, [&] { return h.woken; });
  bool woken = h.woken;
  h.woken = false;
  lock.release();  // the caller goes on holding it
  return woken;
}

void HostWake() {
  HostClockState& h = H();
  h.woken = true;
  h.wake_cv.notify_one();
}

}  // namespace pc
