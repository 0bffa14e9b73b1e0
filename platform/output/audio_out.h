// Sound out of the virtual PC. After every timer tick the levels of the
// Sound Blaster's DAC, the PC speaker and the AdLib are taken once, at the
// true tick rate (1,193,181 / PIT divisor), and mixed (sound_mix.h); that
// stream is resampled band-limited to the output rate, rid of DC as a card's
// output capacitor would (dc_blocker.h), and handed to the host's audio
// device through a queue (sound_queue.h) and to the recordings
// (sound_recordings.h). The ticks run on the machine clock (cpu.h), on the
// program's thread; the device's thread only drains the queue.
//
// Headless runs render on the virtual clock. In real time --record DIR also
// writes DIR/realtime.txt (realtime_log.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/options.h"

namespace pc {

constexpr int kHeadlessAudioRateHz = 48000;
constexpr int kDefaultAudioBufferMs = 50;

// After CpuInit and the sound devices: takes the tick and sound value
// observers, opens the host's device in real time and starts the
// recordings.
void AudioInit(const MachineConfig& config);
// Closes the device, plays out the resampler and completes the WAV files.
void AudioShutdown();

bool AudioDeviceOpen();
int AudioOutputRate();
// Output samples put out so far (to the device or to heard.wav).
uint64_t AudioSamplesOut();
// How long after the machine makes a sound the device plays it: its queue's
// target fill and its own buffer (0 without a device). A window shows its
// frames that much later.
int64_t AudioDelayNs();
// Times the device ran dry while playing.
uint64_t AudioUnderruns();
// Samples the device's queue holds, for a host that pulls at times of its
// own (SIZE_MAX while a held level plays, which never runs dry).
size_t AudioQueued();

// The pacer's pause: the device fades out and plays silence; going on, it
// drops the sound of skip_ns (stepped past while paused) and fades in.
void AudioPause();
void AudioResume(int64_t skip_ns);
// A seek: nothing goes to the device (nor is made, when nothing records);
// at its end the device's queue starts again from there.
void AudioSeekBegin();
void AudioSeekEnd();
// Drops what the device's queue holds beyond its target fill, as a long
// stop of the device does: for a host that gave its device sound ahead of
// a start whose size it could not know (the web page's context takes its
// whole buffer at once as it starts). The fill is kept at the target from
// then on.
void AudioDropQueueExcess();

// Hands the levels taken so far on to the device's queue (the pacer, before
// the program sleeps).
void AudioHandOn();

// Takes the levels of one tick (the tick observer; exposed for tests).
void AudioTick(int64_t tick_time);

}  // namespace pc
