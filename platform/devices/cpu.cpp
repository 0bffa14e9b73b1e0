#include "platform/devices/cpu.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/services/bios.h"
#include "platform/clock.h"
#include "platform/devices/ports.h"

namespace pc {
namespace {

// Longest catch-up after the host stalled; older ticks are dropped.
constexpr int64_t kMaxTickBacklogNs = 200'000'000;
// The real-mode tick thread wakes at most this often and runs what is due.
constexpr int64_t kTickBatchNs = 1'000'000;

struct PitChannel {
  uint32_t divisor = 65536;  // reload value (0 written means 65,536)
  uint8_t mode = 3;
  uint8_t access = 3;        // 1 low byte, 2 high byte, 3 low then high
  bool low_pending = false;  // low byte written, high byte awaited
  uint16_t latch = 0;
};

struct CpuState {
  std::atomic<InterruptHandler> vectors[256];
  PitChannel pit[3];
  // Channel-0 ticks: tick k of the current run comes at base + k * divisor / PIT Hz.
  int64_t tick_base = 0;
  uint64_t tick_index = 0;  // ticks of the current run already done
  std::atomic<uint64_t> ticks_run{0};
  std::atomic<uint64_t> eoi_count{0};
  std::mutex tick_mutex;        // the hold-off lock
  std::mutex schedule_mutex;    // guards tick_base, tick_index, the divisors
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> external{false};
  std::condition_variable_any thread_cv;
  int source_id = 0;
  TickObserver observer = nullptr;
};

CpuState& S() {
  static CpuState* state = new CpuState();
  return *state;
}

thread_local bool t_in_tick = false;
thread_local bool t_holds = false;

int64_t TickTime(const CpuState& s, uint64_t k) {
  __int128 ns = (__int128)k * s.pit[0].divisor * kNsPerSecond / kPitHz;
  return s.tick_base + int64_t(ns);
}

// Called with the hold-off lock held (or in virtual mode on the main thread).
void RunOneTick() {
  CpuState& s = S();
  int64_t t;
  {
    std::lock_guard<std::mutex> lock(s.schedule_mutex);
    t = TickTime(s, s.tick_index + 1);
    ++s.tick_index;
  }
  t_in_tick = true;
  InterruptHandler handler = s.vectors[8].load();
  if (handler) handler();
  t_in_tick = false;
  s.ticks_run.fetch_add(1, std::memory_order_relaxed);
  if (s.observer) s.observer(t);
}

// A new divisor takes effect when the current period ends.
void ReloadChannel0(uint32_t divisor) {
  CpuState& s = S();
  std::lock_guard<std::mutex> lock(s.schedule_mutex);
  int64_t next = TickTime(s, s.tick_index + 1);
  s.pit[0].divisor = divisor;
  // The period under way finishes; the new rate runs from its end.
  s.tick_base = next - int64_t((__int128)divisor * kNsPerSecond / kPitHz);
  s.tick_index = 0;
}

uint8_t PitIn(uint16_t port) {
  CpuState& s = S();
  if (port == 0x43) return 0xFF;
  PitChannel& ch = s.pit[port - 0x40];
  return uint8_t(ch.latch);
}

void PitOut(uint16_t port, uint8_t value) {
  CpuState& s = S();
  if (port == 0x43) {
    int channel = value >> 6;
    if (channel == 3) return;  // read-back command: not used
    PitChannel& ch = s.pit[channel];
    uint8_t access = (value >> 4) & 3;
    if (access == 0) return;  // counter latch
    ch.access = access;
    {
      std::lock_guard<std::mutex> lock(s.schedule_mutex);
      ch.mode = (value >> 1) & 7;
    }
    ch.low_pending = false;
    return;
  }
  int channel = port - 0x40;
  PitChannel& ch = s.pit[channel];
  auto load = [&](uint32_t count) {
    uint32_t divisor = count == 0 ? 65536 : count;
    if (channel == 0) {
      ReloadChannel0(divisor);
    } else {
      std::lock_guard<std::mutex> lock(s.schedule_mutex);  // the tick reads channel 2
      ch.divisor = divisor;
    }
  };
  switch (ch.access) {
    case 1: load(value); break;
    case 2: load(uint32_t(value) << 8); break;
    default:
      if (!ch.low_pending) {
        ch.latch = value;
        ch.low_pending = true;
      } else {
        ch.low_pending = false;
        load(uint32_t(ch.latch & 0xFF) | (uint32_t(value) << 8));
      }
  }
}

void PicOut(uint16_t port, uint8_t value) {
  if (port == 0x20 && value == 0x20) S().eoi_count.fetch_add(1, std::memory_order_relaxed);
}

void TickThread() {
  CpuState& s = S();
  while (!s.stop) {
    if (s.external) {
      std::unique_lock<std::mutex> lock(s.schedule_mutex);
      s.thread_cv.wait_for(lock, std::chrono::milliseconds(20));
      continue;
    }
    int64_t next = NextTickTime();
    int64_t now = Now();
    if (next > now) {
      int64_t wake = std::max(next, now + kTickBatchNs);
      std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<int64_t>(wake - now, 20'000'000)));
      continue;
    }
    if (now - next > kMaxTickBacklogNs) {
      // The host stalled: start the schedule again from now.
      std::lock_guard<std::mutex> lock(s.schedule_mutex);
      s.tick_base = now;
      s.tick_index = 0;
    }
    RunTicksUntil(now);
  }
}

}  // namespace

void CpuInit() {
  CpuStop();
  CpuState& s = S();
  for (auto& v : s.vectors) v = nullptr;
  s.vectors[8] = &BiosTimerHandler;
  for (auto& ch : s.pit) ch = PitChannel{};
  s.tick_base = Now();
  s.tick_index = 0;
  s.ticks_run = 0;
  s.eoi_count = 0;
  s.external = false;
  s.observer = nullptr;
  t_holds = false;
  t_in_tick = false;
  MapPorts(0x40, 0x43, PortDevice{PitIn, PitOut, nullptr});
  MapPorts(0x20, 0x21, PortDevice{nullptr, PicOut, nullptr});
  if (IsVirtualClock()) {
    s.source_id = AddTimedSource(TimedSource{
        [] { return t_holds ? INT64_MAX : NextTickTime(); },
        [] { RunOneTick(); }});
  }
}

void CpuStartTicks() {
  CpuState& s = S();
  if (IsVirtualClock() || s.thread.joinable()) return;
  s.stop = false;
  s.thread = std::thread(TickThread);
}

void CpuStop() {
  CpuState& s = S();
  s.stop = true;
  s.thread_cv.notify_all();
  if (s.thread.joinable()) s.thread.join();
  if (t_holds) {
    t_holds = false;
    s.tick_mutex.unlock();
  }
}

InterruptHandler GetIntVec(uint8_t vector) { return S().vectors[vector].load(); }
void SetIntVec(uint8_t vector, InterruptHandler handler) { S().vectors[vector] = handler; }

void CallHandler(InterruptHandler handler) {
  if (handler) handler();
}

void Cli() {
  if (t_in_tick || t_holds) return;
  if (IsVirtualClock()) {
    t_holds = true;  // ticks run on this thread only when it idles
    return;
  }
  S().tick_mutex.lock();
  t_holds = true;
}

void Sti() {
  if (t_in_tick || !t_holds) return;
  t_holds = false;
  if (!IsVirtualClock()) S().tick_mutex.unlock();
}

bool InTick() { return t_in_tick; }

void BiosTimerHandler() {
  uint32_t count = TickCount() + 1;
  // Midnight: 1800B0h ticks make a day; the BIOS sets the rollover flag.
  if (count >= 0x1800B0) {
    count = 0;
    SetMidnightFlag();
  }
  SetTickCount(count);
  Out(0x20, 0x20);
  Wake();
}

uint32_t PitDivisor0() {
  std::lock_guard<std::mutex> lock(S().schedule_mutex);
  return S().pit[0].divisor;
}

uint32_t PitDivisor(int channel) {
  std::lock_guard<std::mutex> lock(S().schedule_mutex);
  return S().pit[channel].divisor;
}
uint8_t PitMode(int channel) {
  std::lock_guard<std::mutex> lock(S().schedule_mutex);
  return S().pit[channel].mode;
}

int64_t NextTickTime() {
  CpuState& s = S();
  std::lock_guard<std::mutex> lock(s.schedule_mutex);
  return TickTime(s, s.tick_index + 1);
}

uint64_t TicksRun() { return S().ticks_run.load(); }
uint64_t EoiCount() { return S().eoi_count.load(); }

void SetExternalTickDriver(bool on) {
  S().external = on;
  S().thread_cv.notify_all();
}

uint64_t RunTicksUntil(int64_t t) {
  CpuState& s = S();
  uint64_t n = 0;
  for (;;) {
    if (IsVirtualClock()) {
      if (NextTickTime() > t) break;
      RunOneTick();
    } else {
      // Tested under the lock: the tick thread and an audio device handing
      // over may both be here, and neither may run a tick before its time.
      std::lock_guard<std::mutex> lock(s.tick_mutex);
      if (NextTickTime() > t) break;
      RunOneTick();
    }
    ++n;
  }
  return n;
}

void SetTickObserver(TickObserver observer) { S().observer = observer; }

}  // namespace pc
