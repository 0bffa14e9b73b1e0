// The sound's recordings: --record DIR writes DIR/sound.wav (8-bit, one
// sample per tick: the value the tick last handed to a sound device) and
// DIR/heard.wav (16-bit at the output rate: what the speakers get, on the
// machine's clock); --video takes heard.wav's samples too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/options.h"
#include "platform/output/wav_writer.h"

namespace pc {

// sound.wav covers the ticks at the mixing rate: the standard-rate ticks
// before the first reprogramming are dropped, later changes end it.
enum class SoundWavState { StandardRate, MixingRate, Ended };

// Both from RecordingStartNs on: sound.wav's ticks from that machine time,
// heard.wav's samples from that many in.
struct SoundRecordings {
  std::string dir;  // --record's, empty for none
  int64_t from_ns = 0;
  uint64_t heard_from = 0;
  WavWriter sound_wav, heard_wav;
  bool video = false;  // --video takes the samples too
  std::vector<float> video_batch;
  SoundWavState sound_state = SoundWavState::StandardRate;
};

// A new run: the folder made (when recording) and the video asked whether
// it records.
void RecordingsInit(SoundRecordings& r, const MachineConfig& config);
// Whether anything records the sound.
inline bool Recording(const SoundRecordings& r) { return !r.dir.empty() || r.video; }
// The output rate is fixed: heard.wav and the video's sound start, at
// machine time now_ns.
void StartHeard(SoundRecordings& r, int out_rate, int64_t now_ns);
// The timer's channel 0 was set to `divisor` (first: at start-up).
void RecordingsRateChange(SoundRecordings& r, bool first, uint32_t divisor);
// The value of the tick at machine time t, to sound.wav.
inline void RecordTickValue(SoundRecordings& r, uint8_t value, int64_t t) {
  if (r.sound_wav.IsOpen() && r.sound_state != SoundWavState::Ended && t >= r.from_ns)
    r.sound_wav.WriteU8(value);
}
// n samples put out (clipped to -1..1), `before` put out before them, to
// heard.wav and the video.
void RecordHeard(SoundRecordings& r, const float* out, size_t n, uint64_t before);
// Completes the WAV files and hands the video its last samples.
void FinishRecordings(SoundRecordings& r);

}  // namespace pc
