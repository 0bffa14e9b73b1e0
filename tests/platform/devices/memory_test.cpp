/*
 * Checks the emulated DOS heap and the mapping between host pointers and real-mode addresses. Each
 * test first calls MemoryInit with a size in kilobytes, so its figures start from an empty heap.
 */
#include "platform/devices/memory.h"

#include <gtest/gtest.h>

TEST(Heap, LargestFreeBlockAndTotal) {
  pc::MemoryInit(100);
  EXPECT_EQ(pc::HeapMaxAvail(), 100u * 1024);
  uint8_t* a = pc::HeapAlloc(32000);
  uint8_t* b = pc::HeapAlloc(32000);
  uint8_t* c = pc::HeapAlloc(10000);
  ASSERT_TRUE(a && b && c);
  pc::HeapFree(b, 32000);
  EXPECT_EQ(pc::HeapMaxAvail(), 32000u);  // the hole left by b
  EXPECT_EQ(pc::HeapMemAvail(), 100u * 1024 - 32000 - 10000);
  // 60400 bytes are free, but split into the 32000-byte hole and a 28400-byte tail, so no single
  // block can hold 40000.
  EXPECT_EQ(pc::HeapAlloc(40000), nullptr);
  pc::HeapFree(a, 32000);
  pc::HeapFree(c, 10000);
  EXPECT_EQ(pc::HeapMaxAvail(), 100u * 1024);  // coalesced again
}

TEST(Heap, SixtyFourKBlocksKeepWrappedOffsetsInside) {
  pc::MemoryInit(200);
  uint8_t* screen = pc::HeapAlloc(65535);
  uint8_t* next = pc::HeapAlloc(16);
  ASSERT_TRUE(screen && next);
  EXPECT_GE(next - screen, 65536);
  screen[uint16_t(65535)] = 1;  // the last byte a 16-bit offset reaches
}

TEST(RealAddresses, MapHeapDisplayAndBiosArea) {
  pc::MemoryInit(64);
  uint8_t* p = pc::HeapAlloc(100);
  pc::RealAddress a = pc::HostToReal(p + 5);
  EXPECT_EQ(pc::RealToHost(a, 1), p + 5);
  // The segment is in the high word and the offset in the low: this is A000:0000.
  EXPECT_EQ(pc::RealToHost(0xA0000000u, 64000), pc::DisplayMemory());
  EXPECT_EQ(pc::RealToHost(0x0040006Cu, 4), pc::BiosDataArea() + 0x6C);
  EXPECT_EQ(pc::RealToHost(0x00000000u, 16), nullptr);
  EXPECT_EQ(pc::RealToHost(pc::HostToReal(p), 70 * 1024), nullptr);  // runs past the heap
}
