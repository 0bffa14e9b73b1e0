// Holding the mixer tick off for the length of a scope, as an interrupt
// routine saves and restores the processor's flags: the hold is taken with
// pc::Cli and, at the end, given back with pc::Sti only if it was not held
// already. So an operation that calls another (NewSong disposing the old
// song) keeps the tick out throughout. Inside the tick both do nothing.
#pragma once
#include "platform/devices/cpu.h"

namespace sound {

class TickHold {
 public:
  TickHold() : was_held_(pc::TicksHeld()) { pc::Cli(); }
  ~TickHold() {
    if (!was_held_) pc::Sti();
  }
  TickHold(const TickHold&) = delete;
  TickHold& operator=(const TickHold&) = delete;

 private:
  bool was_held_;
};

}  // namespace sound
