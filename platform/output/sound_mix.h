// The devices' levels at a tick, mixed into the one level the speakers get.
#pragma once

namespace pc {

// The DAC's full swing, 0..255, to +-0.8 at the speakers. Four voices
// average to the DAC, so it rarely nears full swing.
constexpr float kSoundBlasterGain = 0.8f;
constexpr float kSpeakerGain = 0.3f;
constexpr float kOplGain = 6.0f;  // one operator at full level is about 0.1

// The Sound Blaster's DAC and the FM chip at -1..1, the speaker's cone at 0..1.
inline float MixLevels(float sound_blaster, float speaker, float opl) {
  return kSoundBlasterGain * sound_blaster + kSpeakerGain * speaker + kOplGain * opl;
}

}  // namespace pc
