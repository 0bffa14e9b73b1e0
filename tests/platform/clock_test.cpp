// The paced clock: machine time as headless, waits at the host's pace.
#include "platform/clock.h"

#include <chrono>
#include <thread>

#include "tests/platform/machine_fixture.h"
#include "platform/host/host_clock.h"
#include "platform/host/pacer.h"
#include "platform/services/bios.h"

namespace {

class ClockTest : public MachineTest {};

// Machine time moves exactly as headless; the host catches up with it, the
// machine never more than the pacer's lead ahead.
TEST_F(ClockTest, APacedWaitEndsAtItsMachineTimeAndTheHostFollows) {
  Start(false);
  ASSERT_EQ(pc::GetClockMode(), pc::ClockMode::Paced);
  pc::PauseMs(1);
  const int64_t machine = pc::Now(), host = pc::HostSteadyNs();
  for (int i = 0; i < 10; ++i) pc::PauseMs(20);
  EXPECT_EQ(pc::Now(), machine + 200'000'000);
  const int64_t slept = pc::HostSteadyNs() - host;
  EXPECT_GE(slept, 200'000'000 - 20'000'000);
  EXPECT_LT(slept, 400'000'000);
  // The host is where the machine is, give or take a late wake on a busy
  // machine (a 2 ms margin failed under a parallel ctest).
  EXPECT_LE(pc::HostPacedNow(), pc::Now() + 15'000'000);
  EXPECT_GE(pc::HostPacedNow(), pc::Now() - 20'000'000);
}

// The machine may run ahead of the host between waits, but a look at the
// keyboard waits until the host is there: a key typed before the look's
// machine time is seen by it.
TEST_F(ClockTest, ALookAtTheKeyboardWaitsForTheHost) {
  Start(false);
  pc::PauseMs(1);
  pc::PauseMs(15);  // within the pacer's lead: no sleep
  pc::Int16KeyWaiting();
  EXPECT_GE(pc::HostPacedNow(), pc::Now() - 1'000'000);
}

// A program busy for longer than the pacer waits for: the host's clock is
// taken up from where the machine is, and the time between is skipped, not
// run through at speed.
TEST_F(ClockTest, AStallIsSkippedAndThePaceGoesOn) {
  Start(false);
  pc::PauseMs(10);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pc::PauseMs(1);
  const pc::PaceStats stats = pc::HostPaceStats();
  EXPECT_EQ(stats.rebases, 1u);
  EXPECT_GE(stats.skipped_ns, 200'000'000);
  const int64_t host = pc::HostSteadyNs();
  pc::PauseMs(100);
  EXPECT_GE(pc::HostSteadyNs() - host, 100'000'000 - 20'000'000);
}

}  // namespace
