/*
 * Reaches the XMS driver by way of emulated processor registers. XmsInit must run first: it asks
 * interrupt 2Fh for the driver's far entry point, and until it finds one the wrappers return
 * without calling anything. Each wrapper clears XmsLastError, loads a function number into AH and
 * goes through Call, which stores the driver's code on failure. A caller must therefore read
 * XmsLastError before its next wrapper call.
 */
#include "xms/xms.h"

#include <cstring>

#include "platform/services/console.h"
#include "platform/devices/memory.h"
#include "platform/devices/xmsdriver.h"

namespace xms {

bool XmsPresent = false;
uint16_t XmsEntrySegment = 0, XmsEntryOffset = 0;
// Zero after a success, but also when no driver is present, so it can't tell those two apart.
uint8_t XmsLastError = 0;

namespace {

struct ErrorEntry { uint8_t code; const char* text; };
const ErrorEntry kErrors[] = {
    {0x80, "Function no implemented"},
    {0x81, "VDISK device driver was detected"},
    {0x82, "A20 error occured"},
    {0x8E, "General driver errror"},
    {0x8F, "Unrecoverable driver error"},
    {0x90, "High memory area does not exist"},
    {0x91, "High memory area is already in use"},
    {0x92, "DX is less than the ninimum of KB that program may use"},
    {0x93, "High memory area not allocated"},
    {0x94, "A20 line still enabled"},
    {0xA0, "All extended memory is allocated"},
    {0xA1, "Extended memory handles exhausted"},
    {0xA2, "Invalid handle"},
    {0xA3, "Invalid source handle"},
    {0xA4, "Invalid source offset"},
    {0xA5, "Invalid destination handle"},
    {0xA6, "Invalid destination offset"},
    {0xA7, "Invalid length"},
    {0xA8, "Invalid overlap in move request"},
    {0xA9, "Parity error detected"},
    {0xAA, "Block is not locked"},
    {0xAB, "Block is locked"},
    {0xAC, "Lock count overflowed"},
    {0xAD, "Lock failed"},
    {0xB0, "Smaller UMB is available"},
    {0xB1, "No UMBs are available"},
    {0xB2, "Inavlid UMB segment number"},
};

// Calls the driver with the registers; true on success (AX != 0).
bool Call(pc::Regs& r) {
  // XMS functions are reached by a far call to this address, not by an interrupt.
  pc::CallXmsEntry(XmsEntrySegment, XmsEntryOffset, r);
  if (r.ax == 0) {
    // BL holds an error code only when AX is 0, so it is read on this path alone.
    XmsLastError = r.bl();
    return false;
  }
  return true;
}

// The 16-byte move record of function 0Bh, in conventional memory.
void MoveBlock(uint32_t length, uint16_t src_handle, uint32_t src_offset, uint16_t dst_handle,
               uint32_t dst_offset) {
  // Fields are copied to fixed offsets because a plain struct would usually pad the source offset
  // from byte 6 to byte 8.
  uint8_t record[16];
  std::memcpy(record + 0, &length, 4);
  std::memcpy(record + 4, &src_handle, 2);
  std::memcpy(record + 6, &src_offset, 4);
  std::memcpy(record + 10, &dst_handle, 2);
  std::memcpy(record + 12, &dst_offset, 4);
  // DS:SI must name the record: it is placed in the BIOS data area's
  // intra-application area (0040:00F0h), which the program does not use.
  uint8_t* bda_slot = pc::BiosDataArea() + 0xF0;
  std::memcpy(bda_slot, record, 16);
  pc::Regs r;
  r.set_ah(0x0B);
  r.ds = 0x0040;
  r.si = 0x00F0;
  // The result is dropped here; a failed move shows only in XmsLastError.
  Call(r);
}

}  // namespace

bool XmsInstalled() {
  pc::Regs r;
  r.ax = 0x4300;
  pc::Int2F(r);
  return r.al() == 0x80;
}

void XmsInit() {
  XmsLastError = 0;
  if (XmsInstalled()) {
    XmsPresent = true;
    pc::Regs r;
    r.ax = 0x4310;
    pc::Int2F(r);
    XmsEntrySegment = r.es;
    XmsEntryOffset = r.bx;
  } else {
    pc::WriteLine("XMS not supported!");
    XmsPresent = false;
  }
}

uint16_t XmsFreeKb() {
  XmsLastError = 0;
  if (!XmsPresent) return 0;
  pc::Regs r;
  // DX is the total free memory, while AX holds the largest single block.
  r.set_ah(0x08);
  return Call(r) ? r.dx : 0;
}

uint16_t XmsAlloc(uint16_t kb) {
  XmsLastError = 0;
  if (!XmsPresent) return 0;
  pc::Regs r;
  r.set_ah(0x09);
  r.dx = kb;
  return Call(r) ? r.dx : 0;
}

void XmsFree(uint16_t handle) {
  XmsLastError = 0;
  if (!XmsPresent) return;
  pc::Regs r;
  r.set_ah(0x0A);
  r.dx = handle;
  Call(r);
}

void XmsStore(const uint8_t* source, uint16_t handle, uint32_t length) {
  XmsLastError = 0;
  if (!XmsPresent) return;
  // Handle 0 marks conventional memory, and its offset field then carries a real-mode
  // segment:offset address.
  MoveBlock(length, 0, pc::HostToReal(source), handle, 0);
}

void XmsFetch(uint16_t handle, uint8_t* target, uint32_t length) {
  XmsLastError = 0;
  if (!XmsPresent) return;
  MoveBlock(length, handle, 0, 0, pc::HostToReal(target));
}

std::string XmsErrorText(uint8_t code) {
  for (const ErrorEntry& e : kErrors)
    if (e.code == code) return e.text;
  // Reached for code 0 too, as the table has no entry for success.
  return "Unknown error";
}

}  // namespace xms
