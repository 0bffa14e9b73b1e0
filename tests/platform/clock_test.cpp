// The real-time clock's waits, as another host thread (the audio device's)
// sees them.
#include "platform/clock.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "machine_fixture.h"
#include "platform/devices/display.h"
#include "platform/devices/memory.h"
#include "platform/devices/vga.h"
#include "platform/services/bgi.h"

namespace {

int16_t DetectZero() { return 0; }

class ClockTest : public MachineTest {
 protected:
  // Real time, in a window (offscreen): false when SDL has no such driver.
  bool OpenWindow() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Start(false);
    pc::AddUserDriver("SVGA256", &DetectZero);
    pc::RegisterDriverImage(pc::kSvga256DriverImage);
    int16_t driver = 0, mode = 0;
    pc::InitGraph(driver, mode, "");
    unsetenv("SDL_VIDEODRIVER");
    if (!pc::DisplayIsOpen()) return false;
    pc::PauseMs(50);
    return true;
  }
};

TEST_F(ClockTest, AWakeFromAnotherThreadEndsTheProgramsSleep) {
  Start(false);
  std::thread device([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // With the machine held, as the device's catch-up holds it.
    while (!pc::CatchUpFromHost([](int64_t) { pc::Wake(); }))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  const int64_t from = pc::HostNow();
  pc::IdleUntil(pc::Now() + 900'000'000);
  const int64_t slept = pc::HostNow() - from;
  device.join();
  EXPECT_LT(slept, 500'000'000) << "the wake was lost";
}

// A blanking wait lasts a few microseconds; a retrace's, tens.
TEST_F(ClockTest, AWaitEndsNoEarlierThanItsTimeOnTheHost) {
  Start(false);
  for (int64_t wait : {2'000, 20'000, 60'000, 2'000'000}) {
    const int64_t target = pc::HostNow() + wait;
    pc::IdleUntil(target);
    EXPECT_GE(pc::HostNow(), target) << wait << " ns";
    EXPECT_GE(pc::Now(), target) << wait << " ns";
  }
}

// A palette's slow load: 1,536 blanking waits in 24 ms. Each still ends at
// its own time, but the host does not sleep for each.
TEST_F(ClockTest, ARunOfShortWaitsTakesFewSleepsOfTheHost) {
  Start(false);
  const uint64_t host_sleeps = pc::GetClockStats().host_sleeps;
  int64_t t = pc::Now();
  for (int i = 0; i < 1536; ++i) {
    t += 16'000;
    pc::IdleUntil(t);
    ASSERT_GE(pc::Now(), t);
    ASSERT_GE(pc::HostNow(), t);
  }
  EXPECT_LE(pc::GetClockStats().host_sleeps - host_sleeps, 100u);
}

// Edges every 13 ms of machine time, as the display's retraces would come.
int64_t NextEdge(int64_t t) { return (t + 12'999'999) / 13'000'000 * 13'000'000; }

// The show waits for a BIOS tick, draws, then waits for the retrace: woken
// at the retrace, the first wait still ends at its own time, and the second
// takes no sleep of the host.
TEST_F(ClockTest, AWakeMovesOnToTheNextEdgeAndTheWaitForItTakesNoSleep) {
  Start(false);
  pc::SetWakeEdges(&NextEdge);
  for (int round = 0; round < 5; ++round) {
    const int64_t edge = NextEdge(pc::Now() + 30'000'000);
    const int64_t tick = edge - 12'000'000 + round * 2'000'000;
    const uint64_t host_sleeps = pc::GetClockStats().host_sleeps;
    pc::IdleUntil(tick);
    EXPECT_GE(pc::HostNow(), edge) << "round " << round;
    EXPECT_GE(pc::Now(), tick);
    EXPECT_LT(pc::Now(), edge) << "the wait ended at the host's time, not its own";
    pc::IdleUntil(edge);
    EXPECT_GE(pc::Now(), edge);
    EXPECT_EQ(pc::GetClockStats().host_sleeps, host_sleeps + 1) << "round " << round;
  }
  pc::SetWakeEdges(nullptr);
}

// The sound device's catch-up runs the tick the program waits for after the
// wait's end, before the edge its sleep was stretched to: the program is not
// woken for it, only to go to sleep again until the edge.
TEST_F(ClockTest, ATickPastTheWaitsEndLeavesTheWakeAtTheEdge) {
  Start(false);
  pc::SetWakeEdges(&NextEdge);
  const int64_t edge = NextEdge(pc::Now() + 30'000'000);
  const int64_t tick = edge - 10'000'000;
  std::thread device([tick] {
    while (pc::HostNow() < tick + 3'000'000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (!pc::CatchUpFromHost([](int64_t until) {
      pc::SetEventTime(until);  // as the tick's handler runs
      pc::Wake();
      pc::SetEventTime(-1);
    }))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  const uint64_t host_sleeps = pc::GetClockStats().host_sleeps;
  pc::IdleUntil(tick);
  EXPECT_GE(pc::HostNow(), edge) << "woken before the edge";
  pc::IdleUntil(edge);
  device.join();
  EXPECT_EQ(pc::GetClockStats().host_sleeps, host_sleeps + 1);
  pc::SetWakeEdges(nullptr);
}

TEST_F(ClockTest, AWaitEndsForTheRetraceThatTakesANewPicture) {
  if (!OpenWindow()) GTEST_SKIP() << "SDL has no offscreen video driver here";
  const uint64_t frames = pc::DisplayFrameCount();
  const uint64_t sleeps = pc::GetClockStats().sleeps;
  pc::DisplayMemory()[0] ^= 1;
  const int64_t drawn = pc::Now();
  // The wait is far longer, yet the picture is taken (and shown) at the
  // next retrace.
  pc::PauseMs(200);
  EXPECT_GE(pc::GetClockStats().sleeps, sleeps + 2) << "the wait did not end for the picture";
  EXPECT_EQ(pc::DisplayFrameCount(), frames + 1);
  EXPECT_EQ(pc::DisplayLatestFrame().time_ns, pc::VgaNextRetraceStart(drawn));
}

TEST_F(ClockTest, AShortWaitTakesTheNewPictureAtItsEndWithTheRetracesTime) {
  if (!OpenWindow()) GTEST_SKIP() << "SDL has no offscreen video driver here";
  const uint64_t frames = pc::DisplayFrameCount();
  const uint64_t sleeps = pc::GetClockStats().sleeps;
  pc::DisplayMemory()[0] ^= 1;
  const int64_t drawn = pc::Now();
  // Three retraces pass in the wait; it ends only at its own end.
  pc::PauseMs(45);
  EXPECT_EQ(pc::GetClockStats().sleeps, sleeps + 1) << "the wait ended early";
  EXPECT_EQ(pc::DisplayFrameCount(), frames + 1);
  EXPECT_EQ(pc::DisplayLatestFrame().time_ns, pc::VgaNextRetraceStart(drawn));
}

}  // namespace
