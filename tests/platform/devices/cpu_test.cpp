#include "platform/devices/cpu.h"

#include <atomic>

#include "platform/services/bios.h"
#include "platform/clock.h"
#include "platform/devices/ports.h"
#include "tests/platform/machine_fixture.h"

namespace {

std::atomic<int> g_calls{0};
pc::InterruptHandler g_old = nullptr;
int g_chain_every = 0;

void CountingHandler() {
  ++g_calls;
  if (g_chain_every && g_calls % g_chain_every == 0) pc::CallHandler(g_old);
  else pc::Out(0x20, 0x20);
}

// A tick that holds itself off, as the sound module's note starts do.
void NestingHandler() {
  pc::Cli();
  pc::Cli();
  ++g_calls;
  pc::Sti();
  pc::Sti();
  pc::Out(0x20, 0x20);
}

void Program(uint32_t divisor) {
  pc::Out(0x43, 0x36);
  pc::Out(0x40, uint8_t(divisor & 0xFF));
  pc::Out(0x40, uint8_t(divisor >> 8));
}

}  // namespace

using CpuTest = MachineTest;

TEST_F(CpuTest, TickRateFollowsTheDivisor) {
  struct Case { uint32_t divisor; int per_second; } cases[] = {
      {0, 18}, {108, 11047}, {298, 4003}, {75, 15909}};
  for (const Case& c : cases) {
    Start(true);
    g_calls = 0;
    g_chain_every = 0;
    pc::SetIntVec(8, CountingHandler);
    Program(c.divisor);
    int64_t start = pc::NextTickTime();
    pc::IdleUntil(start + pc::kNsPerSecond - 1);
    // One second of machine time after the divisor took effect (plus the tick at start).
    EXPECT_NEAR(g_calls.load(), c.per_second + 1, 1) << c.divisor;
    pc::MachineShutdown();
  }
}

// The next tick's time is kept step by step; it must stay the run's exact
// start + k x divisor / PIT Hz, tick after tick, across reloads. 36,157
// shares the factors 11 x 19 x 173 with the PIT's rate: every 33rd tick falls
// on a whole nanosecond.
TEST_F(CpuTest, EachTickComesAtItsExactTime) {
  for (uint32_t divisor : {108u, 75u, 1193u, 0u, 3u, 36157u}) {
    Program(divisor);
    const int64_t first = pc::NextTickTime();
    const int64_t d = divisor ? divisor : 65536;
    const int64_t base = first - int64_t((__int128)d * pc::kNsPerSecond / pc::kPitHz);
    for (int64_t k = 1; k <= 20000; ++k) {
      const int64_t exact = base + int64_t((__int128)k * d * pc::kNsPerSecond / pc::kPitHz);
      ASSERT_EQ(pc::NextTickTime(), exact) << divisor << " tick " << k;
      ASSERT_EQ(pc::TickTimeAhead(1), base + int64_t((__int128)(k + 1) * d * pc::kNsPerSecond / pc::kPitHz));
      pc::IdleUntil(exact);
    }
  }
}

TEST_F(CpuTest, DefaultHandlerAdvancesTheBiosCountAndAcknowledges) {
  uint32_t before = pc::TickCount();
  uint64_t eoi = pc::EoiCount();
  pc::IdleUntil(pc::Now() + 10 * pc::kNsPerSecond);
  EXPECT_NEAR(double(pc::TickCount() - before), 182.065, 1.0);
  EXPECT_EQ(pc::EoiCount() - eoi, pc::TickCount() - before);
}

TEST_F(CpuTest, ChainingKeepsTheBiosRate) {
  g_calls = 0;
  g_chain_every = 604;
  g_old = pc::GetIntVec(8);
  pc::SetIntVec(8, CountingHandler);
  Program(108);
  pc::IdleUntil(pc::NextTickTime());  // the old period ends, the new rate starts
  uint32_t before = pc::TickCount();
  pc::IdleUntil(pc::Now() + 10 * pc::kNsPerSecond);
  EXPECT_NEAR(double(pc::TickCount() - before), 10 * 11047.97 / 604, 1.0);
  pc::SetIntVec(8, g_old);
}

TEST_F(CpuTest, PollingTheTickCountAdvancesVirtualTime) {
  uint32_t seen = pc::PollTickCount();
  int polls = 0;
  while (pc::PollTickCount() == seen) ++polls;
  EXPECT_LE(polls, 2);
  EXPECT_GT(pc::Now(), 0);
}

TEST_F(CpuTest, HoldOffBlocksTheTickInRealTimeAndNestsInsideIt) {
  Start(false);
  g_calls = 0;
  pc::SetIntVec(8, NestingHandler);
  Program(1193);  // 1 kHz, once the BIOS period under way has ended
  pc::PauseMs(100);  // the ticks run as the program waits or looks
  EXPECT_GT(g_calls.load(), 5);
  pc::Cli();
  pc::Cli();  // nested: still held until the first Sti
  int held = g_calls.load();
  pc::PauseMs(30);
  EXPECT_EQ(g_calls.load(), held);
  pc::Sti();
  pc::PauseMs(30);
  EXPECT_GT(g_calls.load(), held);
  pc::Sti();  // unmatched: harmless
  pc::SetIntVec(8, pc::BiosTimerHandler);
}

TEST_F(CpuTest, UnownedPortsReadFF) {
  EXPECT_EQ(pc::In(0x00), 0xFF);
  EXPECT_EQ(pc::In(0x2F8), 0xFF);
  pc::Out(0x2F8, 1);  // ignored
}
