#include "platform/services/bios.h"

#include <atomic>
#include <climits>
#include <ctime>
#include <deque>
#include <mutex>

#include "platform/clock.h"
#include "platform/devices/cpu.h"
#include "platform/devices/memory.h"

namespace pc {
namespace {

constexpr size_t kKeyBufferEntries = 16;
constexpr uint32_t kTicksPerDay = 0x1800B0;

struct BiosState {
  std::mutex keys_mutex;
  std::deque<uint16_t> keys;
  bool graphics = false;
  std::function<void()> text_mode_hook;
  uint32_t start_time_of_day_s = 0;
  uint32_t last_polled_ticks = 0xFFFFFFFF;
};

BiosState& B() {
  static BiosState* state = new BiosState();
  return *state;
}

// The count lives in the BIOS data area and is written by the tick: accessed
// atomically (the compilers' builtins; not every C++ library has atomic_ref).
uint32_t* TickWord() { return reinterpret_cast<uint32_t*>(BiosDataArea() + kBdaTickCount); }

}  // namespace

void BiosInit(uint32_t time_of_day_s) {
  BiosState& b = B();
  b.start_time_of_day_s = time_of_day_s % 86400;
  b.graphics = false;
  b.last_polled_ticks = 0xFFFFFFFF;
  b.text_mode_hook = nullptr;
  ClearKeyBuffer();
  BiosDataArea()[kBdaKeyFlags] = 0;
  SetTickCount(uint32_t(uint64_t(b.start_time_of_day_s) * kTicksPerDay / 86400));
}

uint32_t TickCount() { return __atomic_load_n(TickWord(), __ATOMIC_ACQUIRE); }
void SetTickCount(uint32_t value) { __atomic_store_n(TickWord(), value, __ATOMIC_RELEASE); }
void SetMidnightFlag() { BiosDataArea()[0x70] = 1; }

uint32_t PollTickCount() {
  BiosState& b = B();
  uint32_t v = TickCount();
  if (v == b.last_polled_ticks) {
    // Virtual time: run to the next timer tick. Real time: the BIOS handler
    // wakes us when it advances the count.
    IdleUntil(IsVirtualClock() ? NextTickTime() : Now() + 60'000'000);
    v = TickCount();
  }
  b.last_polled_ticks = v;
  return v;
}

uint8_t KeyFlags() { return BiosDataArea()[kBdaKeyFlags]; }
void SetScrollLock(bool on) {
  uint8_t& f = BiosDataArea()[kBdaKeyFlags];
  f = on ? uint8_t(f | kScrollLockBit) : uint8_t(f & ~kScrollLockBit);
}
bool ScrollLock() { return (KeyFlags() & kScrollLockBit) != 0; }

bool Int16KeyWaiting(uint16_t* key) {
  BiosState& b = B();
  std::lock_guard<std::mutex> lock(b.keys_mutex);
  if (b.keys.empty()) return false;
  if (key) *key = b.keys.front();
  return true;
}

uint16_t Int16ReadKey() {
  BiosState& b = B();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(b.keys_mutex);
      if (!b.keys.empty()) {
        uint16_t k = b.keys.front();
        b.keys.pop_front();
        return k;
      }
    }
    IdleUntil(Now() + 10'000'000);
  }
}

bool PushKey(uint16_t code) {
  BiosState& b = B();
  {
    std::lock_guard<std::mutex> lock(b.keys_mutex);
    // The BIOS ring of 16 words holds 15 keys.
    if (b.keys.size() >= kKeyBufferEntries - 1) return false;
    b.keys.push_back(code);
  }
  Wake();
  return true;
}

void ClearKeyBuffer() {
  std::lock_guard<std::mutex> lock(B().keys_mutex);
  B().keys.clear();
}

void SetTextMode() {
  BiosState& b = B();
  b.graphics = false;
  if (b.text_mode_hook) b.text_mode_hook();
}
bool InGraphicsMode() { return B().graphics; }
void SetGraphicsMode(bool on) { B().graphics = on; }
void SetTextModeHook(std::function<void()> hook) { B().text_mode_hook = std::move(hook); }

TimeOfDay GetTime() {
  int64_t cs = int64_t(B().start_time_of_day_s) * 100 + Now() / 10'000'000;
  cs %= 8'640'000;
  TimeOfDay t;
  t.hour = uint8_t(cs / 360000);
  t.minute = uint8_t(cs / 6000 % 60);
  t.second = uint8_t(cs / 100 % 60);
  t.hundredths = uint8_t(cs % 100);
  return t;
}

}  // namespace pc
