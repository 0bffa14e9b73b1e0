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
  uint32_t total_kb = 0;
  uint32_t free_kb = 0;
  std::map<uint16_t, std::vector<uint8_t>> blocks;
  std::map<uint32_t, uint32_t> placed;      // KB address of each block -> its KB
  std::map<uint16_t, uint32_t> address_of;  // handle -> KB address
};

XmsState& Xms() {
  static XmsState* state = new XmsState();
  return *state;
}

// Blocks lie in one address range, placed first fit, so freeing one between
// others leaves a hole: the largest free block can be less than the total.
// Answers the largest free run in KB and sets *at to the first run of at
// least `kb` (UINT32_MAX when there is none).
uint32_t FreeRuns(const XmsState& x, uint32_t kb, uint32_t* at) {
  uint32_t largest = 0, start = 0;
  *at = UINT32_MAX;
  auto run = [&](uint32_t end) {
    if (end - start >= kb && *at == UINT32_MAX) *at = start;
    largest = std::max(largest, end - start);
  };
  for (auto [address, size] : x.placed) {
    run(address);
    start = address + size;
  }
  run(x.total_kb);
  return largest;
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
  auto it = Xms().blocks.find(handle);
  if (it == Xms().blocks.end()) {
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
  XmsState& x = Xms();
  x.present = present;
  x.total_kb = kb;
  x.free_kb = kb;
  x.blocks.clear();
  x.placed.clear();
  x.address_of.clear();
}

void Int2F(Regs& r) {
  XmsState& x = Xms();
  if (!x.present) return;
  if (r.ax == 0x4300) {
    r.set_al(0x80);
  } else if (r.ax == 0x4310) {
    r.es = kEntrySegment;
    r.bx = kEntryOffset;
  }
}

void CallXmsEntry(uint16_t segment, uint16_t offset, Regs& r) {
  XmsState& x = Xms();
  if (!x.present || segment != kEntrySegment || offset != kEntryOffset) return;
  switch (r.ah()) {
    case 0x00:  // version: XMS 3.0
      r.ax = 0x0300;
      r.bx = 0x0001;
      r.dx = 0;
      break;
    case 0x08: {  // free memory: largest block and total, in KB
      uint32_t at;
      r.ax = uint16_t(std::min<uint32_t>(FreeRuns(x, 0, &at), 0xFFFF));
      r.dx = uint16_t(std::min<uint32_t>(x.free_kb, 0xFFFF));
      if (x.free_kb == 0) Fail(r, kAllAllocated);
      else r.set_bl(0);
      break;
    }
    case 0x09: {  // allocate DX KB
      uint32_t at;
      FreeRuns(x, r.dx, &at);
      if (at == UINT32_MAX) return Fail(r, kAllAllocated);
      if (int(x.blocks.size()) >= kMaxHandles) return Fail(r, kNoHandles);
      uint16_t handle = 1;
      while (x.blocks.count(handle)) ++handle;
      x.blocks[handle].assign(size_t(r.dx) * 1024, 0);
      if (r.dx > 0) x.placed[at] = r.dx;
      x.address_of[handle] = at;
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
      if (!it->second.empty()) x.placed.erase(x.address_of[r.dx]);
      x.address_of.erase(r.dx);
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

int XmsHandlesInUse() { return int(Xms().blocks.size()); }

uint8_t* XmsBlockData(uint16_t handle, uint32_t* size_bytes) {
  auto it = Xms().blocks.find(handle);
  if (it == Xms().blocks.end()) return nullptr;
  if (size_bytes) *size_bytes = uint32_t(it->second.size());
  return it->second.data();
}

}  // namespace pc
