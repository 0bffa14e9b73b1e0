/*
 * Holds the key queue, the graphics flag with its text mode hook, and the start time, while the
 * tick count and key flags live in the BIOS data area. Int16ReadKey and PollTickCount wait through
 * IdleUntil, so machine time moves on between their looks.
 */
#include "platform/services/bios.h"

#include <climits>
#include <cstring>
#include <ctime>
#include <deque>
#include <algorithm>

#include "platform/clock.h"
#include "platform/devices/cpu.h"
#include "platform/devices/memory.h"

namespace pc {
namespace {

constexpr size_t kKeyBufferEntries = 16;
constexpr uint32_t kTicksPerDay = 0x1800B0;

struct BiosState {
  std::deque<uint16_t> keys;
  bool graphics = false;
  std::function<void()> text_mode_hook;
  uint32_t start_time_of_day_s = 0;
  // BiosInit never sets a tick count this high, so the first poll does not take the count for one
  // already seen.
  uint32_t last_polled_ticks = 0xFFFFFFFF;
};

BiosState& Bios() {
  static BiosState* state = new BiosState();
  return *state;
}

}  // namespace

void BiosInit(uint32_t time_of_day_s) {
  BiosState& b = Bios();
  b.start_time_of_day_s = time_of_day_s % 86400;
  b.graphics = false;
  b.last_polled_ticks = 0xFFFFFFFF;
  b.text_mode_hook = nullptr;
  ClearKeyBuffer();
  BiosDataArea()[kBdaKeyFlags] = 0;
  // At 06:00, 21600 * 1573040 / 86400 gives 393260 ticks; the product needs 64 bits.
  SetTickCount(uint32_t(uint64_t(b.start_time_of_day_s) * kTicksPerDay / 86400));
}

uint32_t BiosStartTimeOfDay() { return Bios().start_time_of_day_s; }

uint32_t TickCount() {
  uint32_t v;
  std::memcpy(&v, BiosDataArea() + kBdaTickCount, sizeof v);
  return v;
}

void SetTickCount(uint32_t value) {
  std::memcpy(BiosDataArea() + kBdaTickCount, &value, sizeof value);
}
void SetMidnightFlag() { BiosDataArea()[0x70] = 1; }

uint32_t PollTickCount() {
  BiosState& b = Bios();
  uint32_t v = TickCount();
  if (v == b.last_polled_ticks) {
    IdleUntil(NextTickTime());  // the count changes only in a tick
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
  KeyboardLook();
  BiosState& b = Bios();
  if (b.keys.empty()) return false;
  if (key) *key = b.keys.front();
  return true;
}

uint16_t Int16ReadKey() {
  BiosState& b = Bios();
  for (;;) {
    if (!b.keys.empty()) {
      uint16_t k = b.keys.front();
      b.keys.pop_front();
      return k;
    }
    // Idles in steps of 10 ms, then looks again; it takes a PushKey to end the loop.
    IdleUntil(Now() + 10'000'000);
  }
}

bool PushKey(uint16_t code) {
  BiosState& b = Bios();
  // The BIOS ring of 16 words holds 15 keys.
  if (b.keys.size() >= kKeyBufferEntries - 1) return false;
  b.keys.push_back(code);
  return true;
}

void ClearKeyBuffer() { Bios().keys.clear(); }

void SetTextMode() {
  BiosState& b = Bios();
  b.graphics = false;
  // The hook stays installed and runs at each later call, so it must cope with a display already
  // closed.
  if (b.text_mode_hook) b.text_mode_hook();
}
bool InGraphicsMode() { return Bios().graphics; }
void SetGraphicsMode(bool on) { Bios().graphics = on; }
void SetTextModeHook(std::function<void()> hook) { Bios().text_mode_hook = std::move(hook); }

TimeOfDay GetTime() {
  int64_t cs = int64_t(Bios().start_time_of_day_s) * 100 + Now() / 10'000'000;
  // Wraps at midnight: a start at 86399 s plus 2 s makes 8640100 hundredths, which becomes 100, or
  // 00:00:01.00.
  cs %= 8'640'000;
  TimeOfDay t;
  t.hour = uint8_t(cs / 360000);
  t.minute = uint8_t(cs / 6000 % 60);
  t.second = uint8_t(cs / 100 % 60);
  t.hundredths = uint8_t(cs % 100);
  return t;
}

}  // namespace pc
