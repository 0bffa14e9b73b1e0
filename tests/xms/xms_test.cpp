#include "xms/xms.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/services/console.h"
#include "platform/machine.h"
#include "platform/devices/memory.h"
#include "platform/devices/xmsdriver.h"
#include "tests/common/test_support.h"

class XmsTest : public ::testing::Test {
 protected:
  void Start(bool present, uint32_t kb = 1024) {
    pc::MachineConfig cfg;
    cfg.xms = present;
    cfg.xms_kb = kb;
    test_support::StartHeadlessMachine(cfg);
    xms::XmsInit();
  }
  void TearDown() override { test_support::StopMachine(); }
};

TEST(XmsErrorText, Table) {
  EXPECT_EQ(xms::XmsErrorText(0xA2), "Invalid handle");
  EXPECT_EQ(xms::XmsErrorText(0), "Unknown error");
  EXPECT_EQ(xms::XmsErrorText(0x83), "Unknown error");
  EXPECT_EQ(xms::XmsErrorText(0xB2), "Inavlid UMB segment number");
  EXPECT_EQ(xms::XmsErrorText(0x80), "Function no implemented");
}

TEST_F(XmsTest, NoDriverSaysSoAndTheWrappersDoNothing) {
  Start(false);
  EXPECT_EQ(pc::ConsoleTakeOutput(), "XMS not supported!\n");
  EXPECT_FALSE(xms::XmsPresent);
  EXPECT_FALSE(xms::XmsInstalled());
  EXPECT_EQ(xms::XmsFreeKb(), 0);
  xms::XmsAlloc(32);
  EXPECT_EQ(xms::XmsLastError, 0);
}

TEST_F(XmsTest, StoreAndFetchRoundTripAtTheBlockStart) {
  Start(true);
  EXPECT_EQ(xms::XmsFreeKb(), 1024);
  uint16_t h = xms::XmsAlloc(32);
  ASSERT_EQ(xms::XmsLastError, 0);
  uint8_t* table = pc::HeapAlloc(32000);
  for (int i = 0; i < 32000; ++i) table[i] = uint8_t(i * 7);
  xms::XmsStore(table, h, 32000);
  EXPECT_EQ(xms::XmsLastError, 0);
  uint32_t size = 0;
  uint8_t* block = pc::XmsBlockData(h, &size);
  EXPECT_EQ(size, 32768u);
  EXPECT_EQ(std::memcmp(block, table, 32000), 0);
  uint8_t* back = pc::HeapAlloc(32000);
  xms::XmsFetch(h, back, 32000);
  EXPECT_EQ(xms::XmsLastError, 0);
  EXPECT_EQ(std::memcmp(back, table, 32000), 0);
  EXPECT_EQ(xms::XmsFreeKb(), 1024 - 32);
}

TEST_F(XmsTest, ErrorsAreRecordedPerCall) {
  Start(true, 40);
  xms::XmsAlloc(64);
  EXPECT_EQ(xms::XmsLastError, 0xA0);
  uint16_t h = xms::XmsAlloc(32);
  EXPECT_EQ(xms::XmsLastError, 0);
  xms::XmsFree(h);
  EXPECT_EQ(xms::XmsLastError, 0);  // a failed call before does not linger
  uint8_t* target = pc::HeapAlloc(32000);
  xms::XmsFetch(h, target, 32000);  // the handle is gone
  EXPECT_EQ(xms::XmsLastError, 0xA3);
  xms::XmsFree(h);
  EXPECT_EQ(xms::XmsLastError, 0xA2);
}

// XmsFreeKb is the total free (DX), not the largest free block (AX): they
// differ once a freed block leaves a hole between two others.
TEST_F(XmsTest, FreeKbCountsEveryFreeBlock) {
  Start(true, 1000);
  uint16_t a = xms::XmsAlloc(100), b = xms::XmsAlloc(100), c = xms::XmsAlloc(100);
  ASSERT_EQ(xms::XmsLastError, 0);
  xms::XmsFree(b);
  EXPECT_EQ(xms::XmsFreeKb(), 800);  // a hole of 100 and 700 at the end
  pc::Regs r;
  r.set_ah(0x08);
  pc::CallXmsEntry(xms::XmsEntrySegment, xms::XmsEntryOffset, r);
  EXPECT_EQ(r.ax, 700);  // the driver's largest block
  EXPECT_EQ(r.dx, 800);
  // 150 KB do not fit the hole, so they go after c; 100 KB fill the hole.
  uint16_t d = xms::XmsAlloc(150), e = xms::XmsAlloc(100);
  EXPECT_EQ(xms::XmsLastError, 0);
  EXPECT_EQ(xms::XmsFreeKb(), 550);
  // 650 KB free in two runs, 100 and 550: 600 KB do not fit.
  xms::XmsFree(a);
  EXPECT_EQ(xms::XmsFreeKb(), 650);
  xms::XmsAlloc(600);
  EXPECT_EQ(xms::XmsLastError, 0xA0);
  for (uint16_t h : {c, d, e}) xms::XmsFree(h);
  EXPECT_EQ(xms::XmsFreeKb(), 1000);
}
