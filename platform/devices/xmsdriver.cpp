#include "platform/devices/xmsdriver.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "platform/devices/memory.h"

namespace pc {
namespace {

constexpr uint16_t kEntrySegment = 0xF000;  // where the driver "lives"
constexpr uint16_t kEntryOffset = 0x0100;
constexpr int kMaxHandles = 32;

enum : uint8_t {
  kNotImplemented = 0x80,
  kAllAllocated = 0xA0,
  kNoHandles = 0xA1,
  kBadHandle = 0xA2,
  kBadSourceHandle = 0xA3,
  kBadSourceOffset = 0xA4,
  kBadDestHandle = 0xA5,
  kBadDestOffset = 0xA6,
  kBadLength = 0xA7,
};

struct XmsState {
  bool present = false;
  uint32_t free_kb = 0;
  std::map<uint16_t, std::vector<uint8_t>> blocks;
};

XmsState& X() {
  static XmsState* state = new XmsState();
  return *state;
}

void Fail(Regs& r, uint8_t code) {
  r.ax = 0;
  r.set_bl(code);
}

// Resolves one side of a move: a handle's block, or conventional memory.
uint8_t* MoveSide(uint16_t handle, uint32_t offset, uint32_t length, uint8_t bad_handle,
                  uint8_t bad_offset, uint8_t* error) {
  if (handle == 0) {
    uint8_t* p = RealToHost(offset, length);
    if (!p) *error = bad_offset;
    return p;
  }
  auto it = X().blocks.find(handle);
  if (it == X().blocks.end()) {
    *error = bad_handle;
    return nullptr;
  }
  if (offset > it->second.size()) {
    *error = bad_offset;
    return nullptr;
  }
  if (uint64_t(offset) + length > it->second.size()) {
    *error = kBadLength;
    return nullptr;
  }
  return it->second.data() + offset;
}

void Move(Regs& r) {
  const uint8_t* rec = RealToHost((RealAddress(r.ds) << 16) | r.si, 16);
  if (!rec) return Fail(r, kBadLength);
  auto u32 = [&](int o) { uint32_t v; std::memcpy(&v, rec + o, 4); return v; };
  auto u16 = [&](int o) { uint16_t v; std::memcpy(&v, rec + o, 2); return v; };
  uint32_t length = u32(0);
  if (length & 1) return Fail(r, kBadLength);
  uint8_t error = 0;
  uint8_t* src = MoveSide(u16(4), u32(6), length, kBadSourceHandle, kBadSourceOffset, &error);
  if (!src) return Fail(r, error);
  uint8_t* dst = MoveSide(u16(10), u32(12), length, kBadDestHandle, kBadDestOffset, &error);
  if (!dst) return Fail(r, error);
  std::memmove(dst, src, length);
  r.ax = 1;
  r.set_bl(0);
}

}  // namespace

void XmsDriverInit(bool present, uint32_t kb) {
  XmsState& x = X();
  x.present = present;
  x.free_kb = kb;
  x.blocks.clear();
}

void Int2F(Regs& r) {
  XmsState& x = X();
  if (!x.present) return;
  if (r.ax == 0x4300) {
    r.set_al(0x80);
  } else if (r.ax == 0x4310) {
    r.es = kEntrySegment;
    r.bx = kEntryOffset;
  }
}

void CallXmsEntry(uint16_t segment, uint16_t offset, Regs& r) {
  XmsState& x = X();
  if (!x.present || segment != kEntrySegment || offset != kEntryOffset) return;
  switch (r.ah()) {
    case 0x00:  // version: XMS 3.0
      r.ax = 0x0300;
      r.bx = 0x0001;
      r.dx = 0;
      break;
    case 0x08: {  // free memory: largest block and total, in KB
      uint16_t kb = uint16_t(std::min<uint32_t>(x.free_kb, 0xFFFF));
      r.ax = kb;
      r.dx = kb;
      if (kb == 0) Fail(r, kAllAllocated);
      else r.set_bl(0);
      break;
    }
    case 0x09: {  // allocate DX KB
      if (r.dx > x.free_kb) return Fail(r, kAllAllocated);
      if (int(x.blocks.size()) >= kMaxHandles) return Fail(r, kNoHandles);
      uint16_t handle = 1;
      while (x.blocks.count(handle)) ++handle;
      x.blocks[handle].assign(size_t(r.dx) * 1024, 0);
      x.free_kb -= r.dx;
      r.ax = 1;
      r.dx = handle;
      r.set_bl(0);
      break;
    }
    case 0x0A: {  // free handle DX
      auto it = x.blocks.find(r.dx);
      if (it == x.blocks.end()) return Fail(r, kBadHandle);
      x.free_kb += uint32_t(it->second.size() / 1024);
      x.blocks.erase(it);
      r.ax = 1;
      r.set_bl(0);
      break;
    }
    case 0x0B:
      Move(r);
      break;
    default:
      Fail(r, kNotImplemented);
  }
}

int XmsHandlesInUse() { return int(X().blocks.size()); }

uint8_t* XmsBlockData(uint16_t handle, uint32_t* size_bytes) {
  auto it = X().blocks.find(handle);
  if (it == X().blocks.end()) return nullptr;
  if (size_bytes) *size_bytes = uint32_t(it->second.size());
  return it->second.data();
}

}  // namespace pc
