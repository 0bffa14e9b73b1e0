/*
 * Keeps one process-wide image of the heap, display memory and BIOS data area. The heap is a flat
 * buffer whose free ranges live in a map ordered by offset; allocating carves from it and freeing
 * merges back, so no headers sit inside the blocks. The address conversions place the same buffers
 * in real-mode linear space. MemoryInit must run before allocation, and running it again
 * invalidates earlier heap pointers.
 */
#include "platform/devices/memory.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "platform/sanitizers.h"

#if defined(ODEMO_ASAN)
#include <sanitizer/asan_interface.h>
// With AddressSanitizer, free heap ranges stay poisoned, so a stray access to them is reported.
#define ODEMO_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ODEMO_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ODEMO_POISON(p, n) ((void)(p), (void)(n))
#define ODEMO_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace pc {
namespace {

constexpr uint32_t kParagraph = 16;

struct MemoryState {
  std::vector<uint8_t> heap;
  std::map<uint32_t, uint32_t> free_blocks;  // offset -> size, coalesced
  alignas(16) uint8_t display[kDisplayBytes];
  alignas(16) uint8_t bda[256];
};

MemoryState& Memory() {
  static MemoryState* state = new MemoryState();
  return *state;
}

// Rounds up to whole paragraphs: 100 becomes 112, and 65,535 becomes 65,536.
uint32_t RoundUp(uint32_t bytes) {
  return (bytes + kParagraph - 1) / kParagraph * kParagraph;
}

}  // namespace

void MemoryInit(uint32_t kb) {
  MemoryState& m = Memory();
  kb = std::min(kb, kMaxDosKb);
  // The old buffer still has poisoned ranges, which assign would otherwise write into.
  if (!m.heap.empty()) ODEMO_UNPOISON(m.heap.data(), m.heap.size());
  m.heap.assign(size_t(kb) * 1024, 0);
  m.free_blocks.clear();
  if (!m.heap.empty()) {
    m.free_blocks[0] = uint32_t(m.heap.size());
    ODEMO_POISON(m.heap.data(), m.heap.size());
  }
  std::memset(m.display, 0, sizeof m.display);
  std::memset(m.bda, 0, sizeof m.bda);
}

// Takes the lowest fitting range and leaves its tail free; zero bytes still take a paragraph.
// Contents are not cleared, so a reused block holds old data.
uint8_t* HeapAlloc(uint32_t bytes) {
  MemoryState& m = Memory();
  uint32_t need = RoundUp(std::max<uint32_t>(bytes, 1));
  for (auto it = m.free_blocks.begin(); it != m.free_blocks.end(); ++it) {
    if (it->second < need) continue;
    uint32_t offset = it->first;
    uint32_t rest = it->second - need;
    m.free_blocks.erase(it);
    if (rest) m.free_blocks[offset + need] = rest;
    uint8_t* p = m.heap.data() + offset;
    ODEMO_UNPOISON(p, need);
    return p;
  }
  return nullptr;
}

void HeapFree(uint8_t* block, uint32_t bytes) {
  MemoryState& m = Memory();
  if (!block || block < m.heap.data() || block >= m.heap.data() + m.heap.size()) return;
  uint32_t offset = uint32_t(block - m.heap.data());
  uint32_t size = std::min<uint32_t>(RoundUp(std::max<uint32_t>(bytes, 1)),
                                     uint32_t(m.heap.size()) - offset);
  ODEMO_POISON(block, size);
  auto [it, inserted] = m.free_blocks.emplace(offset, size);
  if (!inserted) return;  // freed twice: keep the list sane
  // Merges forward first, so the backward merge carries the combined size. With 0:32 and 48:16
  // free, freeing 16 bytes at 32 gives 32:32, then 0:64.
  auto next = std::next(it);
  if (next != m.free_blocks.end() && it->first + it->second == next->first) {
    it->second += next->second;
    m.free_blocks.erase(next);
  }
  if (it != m.free_blocks.begin()) {
    auto prev = std::prev(it);
    if (prev->first + prev->second == it->first) {
      prev->second += it->second;
      m.free_blocks.erase(it);
    }
  }
}

uint32_t HeapMaxAvail() {
  uint32_t best = 0;
  for (auto& [offset, size] : Memory().free_blocks) best = std::max(best, size);
  return best;
}

uint32_t HeapMemAvail() {
  uint32_t total = 0;
  for (auto& [offset, size] : Memory().free_blocks) total += size;
  return total;
}

uint32_t HeapSize() { return uint32_t(Memory().heap.size()); }

uint8_t* DisplayMemory() { return Memory().display; }
uint8_t* BiosDataArea() { return Memory().bda; }

uint8_t* RealToHost(RealAddress addr, uint32_t bytes) {
  MemoryState& m = Memory();
  uint32_t linear = (addr >> 16) * 16 + (addr & 0xFFFF);
  // Summed in 64 bits so that a large count cannot wrap and pass the range checks.
  uint64_t end = uint64_t(linear) + bytes;
  uint32_t heap_start = uint32_t(kHeapSegment) * 16;
  if (linear >= heap_start && end <= heap_start + m.heap.size())
    return m.heap.data() + (linear - heap_start);
  if (linear >= 0xA0000 && end <= 0xA0000 + kDisplayBytes) return m.display + (linear - 0xA0000);
  if (linear >= 0x400 && end <= 0x500) return m.bda + (linear - 0x400);
  return nullptr;
}

// Heap addresses come out normalised, with an offset below 16: heap byte 123h is linear 10123h, so
// 1012:0003. The other two areas keep their fixed segment.
RealAddress HostToReal(const uint8_t* p) {
  MemoryState& m = Memory();
  auto make = [](uint32_t linear) {
    return RealAddress(((linear >> 4) << 16) | (linear & 15));
  };
  if (!m.heap.empty() && p >= m.heap.data() && p < m.heap.data() + m.heap.size())
    return make(uint32_t(kHeapSegment) * 16 + uint32_t(p - m.heap.data()));
  if (p >= m.display && p < m.display + kDisplayBytes)
    return RealAddress(0xA0000000u | uint32_t(p - m.display));
  if (p >= m.bda && p < m.bda + 256) return RealAddress(0x00400000u | uint32_t(p - m.bda));
  return 0;
}

}  // namespace pc
