// The queue between the machine's sound and the host's audio device. The
// program's thread hands the output samples on to it; the device's callback
// thread drains it at a ratio that follows the device's own rate
// (device_rate.h) and keeps the queue's fill at a target (fill_control.h),
// so that neither clock disturbs the other. A device that runs dry plays
// silence until the queue has filled again. The calls the hosts make
// (AudioQueued, AudioDropQueueExcess, AudioUnderruns) are in audio_out.h.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

#include "platform/output/device_rate.h"
#include "platform/output/fill_control.h"

namespace pc {

// The device's callback thread alone (and the program before the device
// opens and after it closes).
struct DeviceState {
  int rate = 0;  // set under the queue's lock once the device is open
  int buffer_frames = 0;
  double target = 0;       // fill kept, in samples
  // After a start the fill settles where the program's and the server's
  // rhythms put it, a few milliseconds off the target; it is then kept
  // there (`kept`), as its error would take the gentle control tens of
  // seconds to work off, audibly. The delay heard is measured all the same.
  double kept = 0;
  int64_t settled_at = -1;  // host time the fill is taken as kept, -1: done
  double max_excess = 0;   // above target + this, the excess is dropped
  DeviceRate line;         // input samples per device frame, measured
  FillControl control;     // and trimmed by the fill
  double measured_rate = 0;  // frames a second over the latest kRateSpanNs
  // The sound's delay (NoteDelay), s: its slow mean and, where the server
  // tells its latency, the sum for the mean over the run.
  double delay_mean = -1;
  int64_t delay_host = -1;
  double delay_sum = 0;
  uint64_t delay_count = 0;
  int session = 0;  // HostAudioSession's, at the latest callback
  int64_t last_host = -1;
  double pos = 1;          // read position past the queue's head
  bool playing = false;    // false: filling up before playing (again)
  uint64_t underruns = 0, drops = 0, callbacks = 0, frames = 0;
  // Steps in the fill taken back (fill_control.h), and the samples so
  // dropped and repeated.
  uint64_t steps = 0, step_dropped = 0, step_repeated = 0;
  int64_t first_host = -1;  // host time of the first callback
  std::deque<std::pair<int64_t, uint64_t>> arrivals;  // host time, frames before
  float last_out = 0;
  bool was_held = true;
  double fill_sum = 0;
  uint64_t fill_count = 0;
  double lowest_left = INFINITY;  // the least left after a read: the margin
  float gain = 1;  // of the pause's fades
};

// AudioInit: an empty queue holding a level, not paused, and the device's
// state anew.
void QueueInit();
// Opens the host's device (its buffer buffer_ms long) to drain the queue;
// false, said on standard error, when there is none. *rate_hz: the device's.
bool QueueOpenDevice(int buffer_ms, int* rate_hz);
// The callback is not running once this returns.
void QueueCloseDevice();
// n samples put out, on to the queue. `held`: they hold one level (no
// tick-rate sound), which the device may pad or skip unheard.
void QueuePush(const float* samples, size_t n, bool held);
// The pacer's pause: the device fades out and plays silence, the queue
// standing still; going on, it first drops `skip` samples (the frames
// stepped past meanwhile) and fades in.
void QueuePause();
void QueueResume(size_t skip);
// A seek's end: the queue starts again, empty, from there.
void QueueRestart();
// The sound's delay as the device's callback measured it.
int64_t QueueDelayNs();
// The device's state as it is now, for realtime.txt.
DeviceState QueueDeviceState();

}  // namespace pc
