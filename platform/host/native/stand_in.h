// A lost sound device's stand-in (stand_in.cpp): while the server is away,
// the queue is drained at the device's rate (what is drained is not heard),
// so the show keeps its time, and the device is asked for again every
// second. Both backends' keepers use it, so the user is told the same.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host/host_audio.h"

namespace pc {

// A backend's keeper thread, which watches the device and stands in for it.
struct StandIn {
  AudioPull pull = nullptr;
  int rate = 0;
  std::vector<float> buf;  // a device buffer long
  std::thread keeper;
  std::mutex mutex;  // closing, with cv
  std::condition_variable cv;
  bool closing = false;
};

// Starts the keeper (`keep`) for a device pulled by `pull`.
void StandInStart(StandIn& s, AudioPull pull, int rate, int buffer_frames, void (*keep)());
// Closing: wakes the keeper and waits for its end.
void StandInStop(StandIn& s);
// Says the server went away, drains in its place and calls `rejoin` every
// second until it answers true (then says sound is back and answers true)
// or the device closes (false). `lock` holds s.mutex on entry and return.
bool StandInUntilBack(StandIn& s, std::unique_lock<std::mutex>& lock, const std::function<bool()>& rejoin);

}  // namespace pc
