/*
 * Keeps audio flowing at its normal pace while no device takes it. StandInStart fills the shared
 * fields before it launches the keeper thread; StandInUntilBack then alternates timed waits with
 * pulls into a scratch buffer, and StandInStop breaks the wait through closing and cv before it
 * joins.
 */
#include "platform/host/native/stand_in.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace pc {

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto kRejoinEvery = std::chrono::seconds(1);
}  // namespace

void StandInStart(StandIn& s, AudioPull pull, int rate, int buffer_frames, void (*keep)()) {
  s.pull = pull;
  s.rate = rate;
  s.buf.assign(size_t(buffer_frames), 0.0f);
  s.closing = false;
  s.keeper = std::thread(keep);
}

void StandInStop(StandIn& s) {
  if (!s.keeper.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.closing = true;
    s.cv.notify_all();
  }
  s.keeper.join();
}

bool StandInUntilBack(StandIn& s, std::unique_lock<std::mutex>& lock, const std::function<bool()>& rejoin) {
  std::fprintf(stderr, "odemo: the sound server went away; the show goes on without sound\n");
  const auto start = Clock::now();
  auto next_try = start + kRejoinEvery;
  uint64_t drained = 0;
  // One buffer's time in whole milliseconds, plus one so the wait is never zero: 1024 frames at
  // 48000 Hz give 21 + 1 = 22.
  const auto step = std::chrono::milliseconds(1000 * int64_t(s.buf.size()) / s.rate + 1);
  while (!s.closing) {
    s.cv.wait_for(lock, step, [&] { return s.closing; });
    if (s.closing) break;
    // Released while pull and rejoin run, so StandInStop can set closing meanwhile.
    lock.unlock();
    const auto now = Clock::now();
    // Counted from start, not per step, so late wake-ups do not add up.
    const uint64_t due = uint64_t(std::chrono::duration<double>(now - start).count() * s.rate);
    while (drained < due) {
      const size_t n = size_t(std::min<uint64_t>(due - drained, s.buf.size()));
      s.pull(s.buf.data(), int(n));
      drained += n;
    }
    bool back = false;
    if (now >= next_try) {
      back = rejoin();
      next_try = Clock::now() + kRejoinEvery;
    }
    lock.lock();
    if (back) {
      std::fprintf(stderr, "odemo: the sound server is back; sound again\n");
      return true;
    }
  }
  return false;
}

}  // namespace pc
