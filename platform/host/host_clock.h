// The host's side of time: its steady clock, the machine lock, and sleeping
// until a time or a wake. Everything the virtual PC needs of the host's
// clock and threads goes through here, so that another host (a browser
// with one thread, say) can give its own: there the lock does nothing and
// a sleep yields to the browser until the time comes.
//
// The machine lock is held by whoever runs machine code: the program's
// thread holds it while the program runs and gives it up only while it
// sleeps (HostSleepUntil) or waits on the host (HostUnlockedBegin/End); the
// audio device's thread takes it, without waiting, to catch the timer
// ticks up.
#pragma once
#include <cstdint>

namespace pc {

// Nanoseconds of the host's steady clock (from an arbitrary start).
int64_t HostSteadyNs();

// Asks the host for sleeps that end close to their time (the retrace and
// blanking waits are short).
void HostFineSleeps();

void HostMachineLock();
void HostMachineUnlock();
// Takes the lock only when it is free at once.
bool HostMachineTryLock();

// With the machine lock held: gives it up, sleeps until the steady clock
// reads `until_ns` or HostWake is called, and takes it again. True when a
// wake ended the sleep (or came before it). A time already passed takes no
// sleep; one less than a millisecond away may be slept past by up to a
// millisecond.
bool HostSleepUntil(int64_t until_ns);
// Ends the current or the next HostSleepUntil; call with the machine lock
// held (a timer tick, a key).
void HostWake();

}  // namespace pc
