#include "platform/devices/vga.h"

#include "tests/platform/machine_fixture.h"
#include "platform/clock.h"
#include "platform/devices/ports.h"

using namespace pc;

namespace {

constexpr int64_t kLineNs = kNsPerSecond / (70 * 449);  // 31,816 ns, rounded down

}  // namespace

TEST(VgaColour, SixBitComponentsWidenByRepeatingTheirTopBits) {
  for (int v = 0; v < 64; ++v) {
    int want = v * 255 / 63;  // the repeat is within one step of exact scaling
    EXPECT_LE(std::abs(int(DacTo8(uint8_t(v))) - want), 1) << v;
  }
  EXPECT_EQ(DacTo8(0), 0);
  EXPECT_EQ(DacTo8(63), 255);
  EXPECT_EQ(DacTo8(32), 130);
  EXPECT_EQ(DacTo8(64 + 1), DacTo8(1));  // only the low 6 bits count
}

TEST(VgaTiming, StatusFollowsTheModesLinesAndFrames) {
  // One second of machine time walked edge by edge.
  int64_t t = 0;
  int blank_starts = 0, retrace_starts = 0, edges = 0;
  int64_t retrace_ns = 0, last_retrace_start = -1;
  uint8_t s = VgaStatusAt(0);
  EXPECT_EQ(s, 0);  // the first line is being shown
  while (true) {
    int64_t next = VgaNextStatusChange(t);
    ASSERT_GT(next, t);
    if (next >= kNsPerSecond) break;
    uint8_t n = VgaStatusAt(next);
    ASSERT_NE(n, s);
    ASSERT_EQ(VgaStatusAt(next - 1), s);  // the change is exactly there
    if ((n & kStatusBlanked) && !(s & kStatusBlanked)) ++blank_starts;
    if ((n & kStatusRetrace) && !(s & kStatusRetrace)) {
      ++retrace_starts;
      EXPECT_EQ(VgaNextRetraceStart(next - 1), next);
      last_retrace_start = next;
    }
    if (!(n & kStatusRetrace) && (s & kStatusRetrace)) retrace_ns = next - last_retrace_start;
    // Retrace happens only inside vertical blanking.
    if (n & kStatusRetrace) {
      EXPECT_TRUE(n & kStatusBlanked);
    }
    s = n;
    t = next;
    ++edges;
  }
  EXPECT_EQ(retrace_starts, 70);
  EXPECT_EQ(blank_starts, 70 * 400);  // one per shown line
  EXPECT_NEAR(double(retrace_ns), 2.0 * kLineNs, 2.0);
  EXPECT_LT(edges, 70 * 900);
}

TEST(VgaTiming, HorizontalBlankingIsTheLastFifthOfALine) {
  int64_t line5 = 5 * kNsPerSecond / (70 * 449);
  EXPECT_EQ(VgaStatusAt(line5 + kLineNs * 70 / 100), 0);
  EXPECT_EQ(VgaStatusAt(line5 + kLineNs * 85 / 100), kStatusBlanked);
  // Line 405 of a frame: vertical blanking, no retrace; line 412: retrace.
  EXPECT_EQ(VgaStatusAt(405 * kNsPerSecond / (70 * 449) + 100), kStatusBlanked);
  EXPECT_EQ(VgaStatusAt(412 * kNsPerSecond / (70 * 449) + 1000), kStatusBlanked | kStatusRetrace);
}

class VgaPorts : public MachineTest {};

TEST_F(VgaPorts, PollingForTheRetraceAdvancesVirtualTimeWithoutSpinning) {
  // Each poll that sees no change moves on to the register's next edge.
  int polls = 0;
  while (!(PollPort(kInputStatusPort) & kStatusRetrace)) ++polls;
  EXPECT_LE(polls, 2 * 412 + 2);
  EXPECT_EQ(Now(), VgaNextRetraceStart(0));
  // Waiting for the next blanking start takes at most a line.
  while (PollPort(kInputStatusPort) & kStatusBlanked) {
  }
  int64_t shown = Now();
  while (!(PollPort(kInputStatusPort) & kStatusBlanked)) {
  }
  EXPECT_LE(Now() - shown, kLineNs + 1);
  EXPECT_EQ(VgaStatusAt(Now()) & kStatusBlanked, kStatusBlanked);
}

TEST_F(VgaPorts, DacIndexAdvancesAfterEveryThirdByteAndKeepsSixBits) {
  Out(kDacWriteIndexPort, 254);
  for (int v : {1, 2, 3, 4, 5, 0xFF, 7, 8, 9}) Out(kDacDataPort, uint8_t(v));
  EXPECT_EQ(VgaDac()[254 * 3 + 0], 1);
  EXPECT_EQ(VgaDac()[255 * 3 + 2], 63);  // 0xFF keeps its low 6 bits
  EXPECT_EQ(VgaDac()[0], 7);             // the index wraps to 0
  EXPECT_EQ(In(kDacWriteIndexPort), 1);
  Out(kDacReadIndexPort, 255);
  EXPECT_EQ(In(kDacDataPort), 4);
  EXPECT_EQ(In(kDacDataPort), 5);
  EXPECT_EQ(In(kDacDataPort), 63);
  EXPECT_EQ(In(kDacDataPort), 7);
  // A write to the index starts a new entry even after a partial one.
  Out(kDacWriteIndexPort, 10);
  Out(kDacDataPort, 33);
  Out(kDacWriteIndexPort, 20);
  Out(kDacDataPort, 44);
  EXPECT_EQ(VgaDac()[10 * 3], 33);
  EXPECT_EQ(VgaDac()[20 * 3], 44);
}

TEST_F(VgaPorts, AWaitInRealTimeSeesTheEdgeItWaitedFor) {
  // A horizontal blank lasts 6 us, shorter than the host may oversleep: the
  // read after a wait reports the register as it was at the awaited edge.
  Start(false);
  int extra_polls = 0;
  for (int i = 0; i < 200; ++i) {
    while (PollPort(kInputStatusPort) & kStatusBlanked) {
    }
    int polls = 0;
    while (!(PollPort(kInputStatusPort) & kStatusBlanked)) ++polls;
    extra_polls += polls > 1;
  }
  EXPECT_EQ(extra_polls, 0);
}
