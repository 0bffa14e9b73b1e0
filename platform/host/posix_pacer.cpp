#include <chrono>
#include <thread>

#include "platform/host/pacer.h"

namespace pc {
namespace {

// Further behind than this, the machine does not hurry to catch up.
constexpr int64_t kMaxLagNs = 100'000'000;

}  // namespace

void HostPaceTo(int64_t machine_ns) {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point base = Clock::now() - std::chrono::nanoseconds(machine_ns);
  int64_t host_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - base).count();
  if (host_ns - machine_ns > kMaxLagNs) base = Clock::now() - std::chrono::nanoseconds(machine_ns);
  std::this_thread::sleep_until(base + std::chrono::nanoseconds(machine_ns));
}

}  // namespace pc
