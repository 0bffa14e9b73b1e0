// node's pacer: a plain sleep until the host's clock reaches machine time.
#include <chrono>
#include <thread>

#include "platform/host/pacer.h"

namespace pc {
namespace {

using Clock = std::chrono::steady_clock;

// Further behind than this, the machine does not hurry to catch up.
constexpr int64_t kMaxLagNs = 100'000'000;

struct PacerState {
  bool started = false;
  Clock::time_point base;
  PaceStats stats;
};
PacerState g_pacer;

int64_t HostNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - g_pacer.base).count();
}

}  // namespace

void HostPaceStart() { g_pacer = PacerState{}; }

void HostPaceTo(int64_t machine_ns) {
  PacerState& p = g_pacer;
  if (!p.started) {
    p.started = true;
    p.base = Clock::now() - std::chrono::nanoseconds(machine_ns);
  }
  const int64_t behind = HostNs() - machine_ns;
  if (behind > kMaxLagNs) {
    p.base += std::chrono::nanoseconds(behind);
    ++p.stats.rebases;
    p.stats.skipped_ns += behind;
  }
  std::this_thread::sleep_until(p.base + std::chrono::nanoseconds(machine_ns));
}

// The machine never runs ahead here.
void HostPaceLook(int64_t) {}

int64_t HostPacedNow() { return g_pacer.started ? HostNs() : 0; }
int64_t HostPaceLeadNs() { return 0; }
PaceStats HostPaceStats() { return g_pacer.stats; }
void HostPauseKey() {}
void HostStepKey() {}
bool HostPaused() { return false; }
void HostSeekTo(int64_t) {}
void HostSeekKey(int64_t) {}
int64_t HostRewoundTo() { return -1; }

}  // namespace pc
