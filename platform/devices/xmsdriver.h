// A virtual XMS driver reached through the multiplex interrupt 2Fh
// (AX = 4300h installed check, AX = 4310h entry point) and a far call to its
// entry with the function in AH. Blocks are whole KB with 16-bit handles.
#pragma once
#include <cstdint>

namespace pc {

struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
  bool carry = false;
  uint8_t ah() const { return uint8_t(ax >> 8); }
  uint8_t al() const { return uint8_t(ax); }
  uint8_t bl() const { return uint8_t(bx); }
  void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
  void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
  void set_bl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
};

// kb: free extended memory; present false for a machine without a driver.
void XmsDriverInit(bool present, uint32_t kb);

// Interrupt 2Fh (only the XMS functions answer).
void Int2F(Regs& r);
// Far call to the driver entry (ES:BX from AX = 4310h). For function 0Bh
// DS:SI is the real-mode address of the 16-byte move record.
void CallXmsEntry(uint16_t segment, uint16_t offset, Regs& r);

// Inspection for tests: handles in use and the bytes of a block.
int XmsHandlesInUse();
uint8_t* XmsBlockData(uint16_t handle, uint32_t* size_bytes);

}  // namespace pc
