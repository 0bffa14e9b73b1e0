/*
 * Drives the XMS driver as a DOS program would: Int 2Fh gives the entry point, and calls through
 * it take a function number in AH. XmsDriverInit sets the driver's presence and its kilobytes
 * before a test's first call.
 */
#include "platform/devices/xmsdriver.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/devices/memory.h"

namespace {

pc::Regs Entry() {
  pc::Regs r;
  r.ax = 0x4310;
  pc::Int2F(r);
  return r;
}

// Looks the entry up afresh in ES:BX; a failed function returns AX = 0 and its error code in BL.
pc::Regs Call(uint8_t fn, uint16_t dx = 0) {
  pc::Regs e = Entry();
  pc::Regs r;
  r.set_ah(fn);
  r.dx = dx;
  pc::CallXmsEntry(e.es, e.bx, r);
  return r;
}

}  // namespace

TEST(XmsDriver, AbsentDriverDoesNotAnswer) {
  pc::XmsDriverInit(false, 1000);
  pc::Regs r;
  r.ax = 0x4300;
  pc::Int2F(r);
  EXPECT_NE(r.al(), 0x80);
}

TEST(XmsDriver, AllocFreeAndErrorCodes) {
  pc::XmsDriverInit(true, 100);
  pc::Regs r;
  r.ax = 0x4300;
  pc::Int2F(r);
  EXPECT_EQ(r.al(), 0x80);
  EXPECT_EQ(Call(0x08).dx, 100);
  pc::Regs a = Call(0x09, 64);
  ASSERT_EQ(a.ax, 1);
  EXPECT_EQ(Call(0x08).dx, 36);
  // Only 100 - 64 = 36 KB remain.
  pc::Regs too_big = Call(0x09, 64);
  EXPECT_EQ(too_big.ax, 0);
  EXPECT_EQ(too_big.bl(), 0xA0);
  pc::Regs bad = Call(0x0A, 999);
  EXPECT_EQ(bad.ax, 0);
  EXPECT_EQ(bad.bl(), 0xA2);
  EXPECT_EQ(Call(0x0A, a.dx).ax, 1);
  EXPECT_EQ(Call(0x08).dx, 100);
  EXPECT_EQ(Call(0x77).bl(), 0x80);
}

TEST(XmsDriver, MoveChecksLengthAndHandles) {
  pc::MemoryInit(64);
  pc::XmsDriverInit(true, 100);
  uint16_t h = Call(0x09, 1).dx;
  uint8_t* conv = pc::HeapAlloc(1024);
  std::memset(conv, 7, 1024);
  // The record must lie on the emulated heap, since DS:SI needs a real-mode address for it.
  uint8_t* rec = pc::HeapAlloc(16);
  // Copying field by field packs the 16-byte record; a plain struct would pad before the 4-byte
  // source offset at 6.
  auto move = [&](uint32_t len, uint16_t sh, uint32_t so, uint16_t dh, uint32_t dof) {
    std::memcpy(rec, &len, 4);
    std::memcpy(rec + 4, &sh, 2);
    std::memcpy(rec + 6, &so, 4);
    std::memcpy(rec + 10, &dh, 2);
    std::memcpy(rec + 12, &dof, 4);
    pc::RealAddress a = pc::HostToReal(rec);
    pc::Regs e = Entry();
    pc::Regs r;
    r.set_ah(0x0B);
    r.ds = uint16_t(a >> 16);
    r.si = uint16_t(a);
    pc::CallXmsEntry(e.es, e.bx, r);
    return r;
  };
  // With handle 0 the offset field holds a segment:offset address in conventional memory.
  pc::RealAddress src = pc::HostToReal(conv);
  EXPECT_EQ(move(1024, 0, src, h, 0).ax, 1);
  uint32_t size = 0;
  EXPECT_EQ(pc::XmsBlockData(h, &size)[1023], 7);
  EXPECT_EQ(size, 1024u);
  EXPECT_EQ(move(3, 0, src, h, 0).bl(), 0xA7);     // odd length
  EXPECT_EQ(move(2048, 0, src, h, 0).bl(), 0xA7);  // past the block's end
  EXPECT_EQ(move(2, 0, src, 55, 0).bl(), 0xA5);    // bad destination handle
  EXPECT_EQ(move(2, 55, 0, 0, src).bl(), 0xA3);    // bad source handle
  EXPECT_EQ(move(2, h, 0, 0, 0).bl(), 0xA6);       // nowhere in conventional memory
}
