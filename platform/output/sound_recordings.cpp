/*
 * Feeds the sound into up to three recordings: sound.wav, heard.wav and the video. RecordingsInit
 * comes first, as the other calls go by the folder, start time and video flag it keeps in
 * SoundRecordings. Rate changes then open sound.wav, StartHeard opens heard.wav, and RecordHeard
 * passes on the output until FinishRecordings. Failures go to RecordingFailed and do not stop the
 * caller.
 */
#include "platform/output/sound_recordings.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/clock.h"
#include "platform/devices/display.h"
#include "platform/devices/pit.h"
#include "platform/muldiv.h"
#include "platform/output/recorder.h"
#include "platform/output/video_writer.h"

namespace pc {
namespace {

uint32_t RateForWav(uint32_t divisor) { return uint32_t(std::lround(double(kPitHz) / divisor)); }

// A sample clipped to -1..1 as heard.wav holds it, 16-bit, rounded half away
// from zero (lround's result, without the call: exact in double).
int16_t ToS16(float c) {
  const double v = c * 32767.0f;
  return int16_t(v < 0 ? v - 0.5 : v + 0.5);
}

void StartSoundWav(SoundRecordings& r, uint32_t divisor) {
  if (r.dir.empty()) return;
  std::string path = (std::filesystem::path(r.dir) / "sound.wav").string();
  if (!r.sound_wav.Open(path, RateForWav(divisor), 8)) RecordingFailed("cannot write " + path);
}

}  // namespace

void RecordingsInit(SoundRecordings& r, const MachineConfig& config) {
  r.dir = config.record_dir;
  r.from_ns = RecordingStartNs(config);
  r.sound_state = SoundWavState::StandardRate;
  if (!r.dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(r.dir, ec);
  }
  r.video = VideoActive();
  r.video_batch.clear();
}

void StartHeard(SoundRecordings& r, int out_rate, int64_t now_ns) {
  if (r.video) VideoSetSound(out_rate, now_ns);
  // Samples to leave out of heard.wav: a start 2 s ahead at 48,000 Hz gives 96,000, one already
  // past gives 0.
  r.heard_from = MulDiv(uint64_t(std::max<int64_t>(0, r.from_ns - now_ns)), uint64_t(out_rate), kNsPerSecond);
  if (!r.dir.empty()) {
    std::string path = (std::filesystem::path(r.dir) / "heard.wav").string();
    if (!r.heard_wav.Open(path, uint32_t(out_rate), 16)) RecordingFailed("cannot write " + path);
  }
}

void RecordingsRateChange(SoundRecordings& r, bool first, uint32_t divisor) {
  if (first) {
    StartSoundWav(r, divisor);
  } else if (r.sound_state == SoundWavState::StandardRate) {
    // Opening the same path again finishes the standard-rate file first. A third setting only
    // changes the state, and RecordTickValue then drops further ticks.
    r.sound_state = SoundWavState::MixingRate;
    StartSoundWav(r, divisor);
  } else {
    r.sound_state = SoundWavState::Ended;
  }
}

void RecordHeard(SoundRecordings& r, const float* out, size_t n, uint64_t before) {
  // With heard_from 100, before 90 and n 20, writing starts at i = 10; a block wholly before the
  // start writes nothing.
  if (r.heard_wav.IsOpen())
    for (size_t i = before >= r.heard_from ? 0 : size_t(std::min<uint64_t>(n, r.heard_from - before)); i < n; ++i)
      r.heard_wav.WriteS16(ToS16(out[i]));
  // No skip to heard_from here: VideoSetSound was told the first sample's time.
  if (r.video) {
    // The video's sound: the samples heard.wav gets, in batches.
    for (size_t i = 0; i < n; ++i) {
      r.video_batch.push_back(float(ToS16(out[i])) / 32767.0f);
      if (r.video_batch.size() >= 1024) {
        VideoAddSamples(r.video_batch.data(), r.video_batch.size());
        r.video_batch.clear();
      }
    }
  }
}

void FinishRecordings(SoundRecordings& r) {
  r.heard_wav.Finish();
  r.sound_wav.Finish();
  // Asked only after Finish, whose last writes can fail too.
  if (r.heard_wav.Failed() || r.sound_wav.Failed())
    RecordingFailed("cannot write the sound into " + r.dir);
  if (r.video) VideoAddSamples(r.video_batch.data(), r.video_batch.size());
  r.video_batch.clear();
  r.video = false;
}

}  // namespace pc
