// Conventional memory: the DOS heap the program takes its blocks from, the
// VGA display memory at A000h and the BIOS data area, with real-mode
// segment:offset addresses for the few interfaces that pass them (XMS moves).
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {

// Real-mode address, segment in the high word and offset in the low word,
// as a far pointer is laid out in memory.
using RealAddress = uint32_t;

constexpr uint32_t kDisplayBytes = 65536;     // segment A000h, 64,000 shown
constexpr uint16_t kHeapSegment = 0x1000;     // where the heap starts
constexpr uint32_t kMaxDosKb = 576;           // heap must end below A000h
constexpr uint32_t kDefaultDosKb = 500;

// Resets the heap to `kb` KB, all free, and clears display memory and the
// BIOS data area.
void MemoryInit(uint32_t kb);

// Allocates `bytes` from the heap, first fit, in 16-byte paragraphs, so a
// request for 65,535 bytes gets a full 64 KB block and a 16-bit offset into
// it can never leave it. Returns nullptr when no free block is large enough.
uint8_t* HeapAlloc(uint32_t bytes);
// Releases a block; `bytes` is the size it was taken with.
void HeapFree(uint8_t* block, uint32_t bytes);
// The largest free block and the total free memory, in bytes.
uint32_t HeapMaxAvail();
uint32_t HeapMemAvail();
uint32_t HeapSize();

// Display memory (A000h:0000h), 65,536 bytes.
uint8_t* DisplayMemory();

// BIOS data area (0040h:0000h), 256 bytes.
uint8_t* BiosDataArea();

// Maps a real-mode address to host memory when `bytes` bytes from it lie in
// the heap, display memory or BIOS data area; nullptr otherwise.
uint8_t* RealToHost(RealAddress addr, uint32_t bytes);
// The real-mode address of a host pointer into those areas (0 if outside).
RealAddress HostToReal(const uint8_t* p);

}  // namespace pc
