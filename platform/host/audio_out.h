// Sound out of the virtual PC. After every timer tick the levels of the
// Sound Blaster's DAC, the PC speaker and the AdLib are taken once, at the
// true tick rate (1,193,181 / PIT divisor); that stream is resampled
// band-limited to the host rate, rid of DC as a card's output capacitor
// would, and played through the host's audio device. The ticks run on the
// machine clock (cpu.h), on the program's thread; the device's thread only
// drains a queue of their output at a ratio that follows its own rate, so
// neither clock disturbs the other. A device
// that runs dry plays silence until the queue has filled again.
//
// Headless runs render on the virtual clock. --record DIR writes
// DIR/sound.wav (8-bit, one sample per tick: the value the tick last handed
// to a sound device) and DIR/heard.wav (16-bit at the host rate: what the
// speakers get, on the machine's clock). In real time DIR/realtime.txt then
// tells how the clocks went and how the device was fed: machine and host
// time, timer and BIOS ticks, the AdLib's held level, the device's rate and
// ratio, its queue's fill, underruns and skips.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/options.h"

namespace pc {

constexpr int kHeadlessAudioRateHz = 48000;
constexpr int kDefaultAudioBufferMs = 50;
// The DAC's full swing, 0..255, to +-0.8 at the speakers.
constexpr float kSoundBlasterGain = 0.8f;

// After CpuInit and the sound devices: takes the tick observer, opens the
// host's device in real time and starts the recordings.
void AudioInit(const MachineConfig& config);
// Closes the device, plays out the resampler and completes the WAV files.
void AudioShutdown();

// A sound device's port got a value from the timer tick, in its 8-bit form
// (the DSP's byte; the AdLib level register's 6 bits shifted up by 2; the
// speaker data bit as 80h or 00h).
void NoteSoundValue(uint8_t value);
uint8_t LastSoundValue();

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
// whole buffer at once as it starts).
void AudioDropQueueExcess();

// Hands the levels taken so far on to the device's queue (the pacer, before
// the program sleeps).
void AudioHandOn();

// Takes the levels of one tick (the tick observer; exposed for tests).
void AudioTick(int64_t tick_time);

// The device's reader of its queue (exposed for tests): `frames` samples
// read from `queue` at `ratio` queued samples a frame, the first at
// position `pos` (at least 1; between samples a four-point cubic), into
// `out`. Answers the position after the last frame.
double ReadQueueAtRatio(const float* queue, double pos, double ratio, float* out, int frames);

}  // namespace pc
