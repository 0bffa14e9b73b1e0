// Holding the mixer tick off for the length of a scope. Holds nest: only the
// outermost one takes and gives back the hold, so an operation that calls
// another (NewSong disposing the old song) keeps the tick out throughout.
// Inside the tick itself holding off is a no-op.
#pragma once
#include "platform/devices/cpu.h"

namespace sound {

class TickHold {
 public:
  TickHold() {
    if (depth_++ == 0) pc::Cli();
  }
  ~TickHold() {
    if (--depth_ == 0) pc::Sti();
  }
  TickHold(const TickHold&) = delete;
  TickHold& operator=(const TickHold&) = delete;

 private:
  static inline thread_local int depth_ = 0;
};

}  // namespace sound
