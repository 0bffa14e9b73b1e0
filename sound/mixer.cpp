#include "sound/mixer.h"

#include <algorithm>
#include <cmath>

#include "platform/services/console.h"
#include "platform/devices/ports.h"
#include "sound/devices.h"
#include "sound/sequencer.h"
#include "sound/song.h"
#include "sound/tick_hold.h"
#include "support/real6.h"

namespace sound {

Voice Voices[kVoiceRecords];
uint8_t VolumeTable[256 * kVolumeSteps];

uint16_t VoiceShift = 3;
uint16_t LastVoice = 7;
uint8_t LastOutput = 128;
uint16_t MixRate = 0;
uint16_t PitDivisor = 0;
uint16_t ChainRatio = 0;
uint16_t ChainCount = 0;
pc::InterruptHandler OldTimerHandler = nullptr;
uint8_t SavedPort61 = 0;
bool IsrInstalled = false;
bool Quiet = true;
uint32_t TickCounterA = 0, TickCounterB = 0;

namespace {

using support::Ext80;
using support::Real6;
using support::RoundAway;

// The largest advance a voice record holds: 65,535 whole bytes and a fraction.
constexpr uint32_t kMaxScaledStep = 65535u * kStepDenom + (kStepDenom - 1);

// Rounds a non-negative value half away from zero into 0..limit.
uint32_t RoundAwayClamped(Ext80 v, uint32_t limit) {
  if (!(v > Ext80(0))) return 0;
  if (v >= Ext80::FromInt64(limit)) return limit;
  const Ext80 half = Ext80(1) / 2;
  return std::min<uint32_t>(uint32_t(support::Trunc64(v + half)), limit);
}

void ProgramPit0(uint16_t divisor) {
  pc::Out(0x43, 0x36);  // channel 0, low then high byte, mode 3, binary
  pc::In(0x00);         // a short bus delay
  pc::Out(0x40, uint8_t(divisor & 0xFF));
  pc::In(0x00);
  pc::Out(0x40, uint8_t(divisor >> 8));
}

void FillVolumeTable() {
  for (int b = 0; b < 256; ++b) {
    for (int v = 0; v < kVolumeSteps; ++v) {
      Real6 level = Real6(v) / Real6(31) * Real6(b - 128) + Real6(128);
      VolumeTable[b * kVolumeSteps + v] = uint8_t(RoundAway(level));
    }
  }
}

}  // namespace

uint16_t EffectiveMixRate() { return MixRate ? MixRate : song_file::kSongRateHz; }

void SoundModuleInit() {
  LastOutput = 128;
  DeviceFlags = 1;
  StopLooping = false;
  IsrInstalled = false;
  Quiet = true;
  MixRate = 0;
  PitDivisor = 0;
  ChainRatio = 0;
  ChainCount = 0;
  OldTimerHandler = nullptr;
  SavedPort61 = 0;
  TickCounterA = TickCounterB = 0;
  DevicesInit();
  for (Voice& v : Voices) v.Volume = 0;
  SetVoiceCount(3);
  CurrentSong = nullptr;
  SongPlaying = false;
  FillVolumeTable();
  SongModuleInit();
}

void SetVoiceCount(uint16_t n) {
  TickHold hold;
  SongPlaying = false;
  n = std::clamp<uint16_t>(n, 1, 3);
  VoiceShift = n;
  LastVoice = uint16_t((1u << n) - 1);
  for (Voice& v : Voices) {
    v.DataPos = nullptr;
    v.Remaining = 0;
    v.StepInt = 0;
    v.StepFrac = 0;
    v.StepDenom = 0;
    v.FracAcc = 0;
    v.LoopLength = 0;
  }
}

void StartVoice(uint16_t voice, Sample* sample, uint32_t step, uint16_t volume) {
  // The advance per tick in 1/4000 byte at the mixing rate. Large steps keep
  // their whole part (up to 65,535 bytes a tick) instead of wrapping.
  Real6 scale = Real6(song_file::kSongRateHz) / Real6(int(EffectiveMixRate()));
  uint32_t g = RoundAwayClamped(Real6(Ext80::FromInt64(step)) * scale, kMaxScaledStep);
  voice = std::min<uint16_t>(voice, kVoiceRecords - 1);
  TickHold hold;
  Voice& v = Voices[voice];
  if (!sample || volume == 0) {
    v.DataPos = nullptr;
    v.Remaining = 0;
    v.FracAcc = 0;
    v.LoopLength = 0;
    return;
  }
  v.DataPos = sample->Data();
  v.Remaining = sample->Length;
  v.FracAcc = 0;
  v.StepInt = uint16_t(g / kStepDenom);
  v.StepFrac = uint16_t(g % kStepDenom);
  v.StepDenom = kStepDenom;
  // A loop longer than the data would jump back before its first byte.
  v.LoopLength = std::min(sample->LoopLength, sample->Length);
  v.Volume = volume;
}

uint32_t NoteStep(Ext80 tuning, uint8_t note) {
  Real6 octaves = Real6(int(note) - 60) / Real6(12);
  Real6 factor = Real6(support::Exp(octaves * Real6(support::Ln(Ext80(2)))));
  Real6 step = Real6(4000) * Real6(tuning) * factor;
  return RoundAwayClamped(step, 0xFFFFFFFFu);
}

void PlayNote(uint16_t voice, Sample* sample, uint8_t note, uint16_t volume) {
  TickHold hold;
  while (note < 24) note = uint8_t(note + 12);
  while (note > 96) note = uint8_t(note - 12);
  Ext80 tuning = sample ? Real6::FromBytes(sample->Tuning).value() : Ext80(1);
  StartVoice(voice, sample, NoteStep(tuning, note), volume);
}

void StartTimer(uint16_t rate) {
  // Below 19 Hz the divisor would not fit the PIT's 16 bits.
  rate = std::max<uint16_t>(rate, 19);
  uint16_t divisor = uint16_t(RoundAway(Real6(int32_t(pc::kPitHz)) / Real6(int(rate))));
  uint16_t ratio = uint16_t(RoundAway(Real6(int(rate)) / Real6(Ext80(182) / 10)));
  InstallIsr(rate, divisor, ratio);
}

void InstallIsr(uint16_t rate, uint16_t divisor, uint16_t ratio) {
  const bool again = IsrInstalled;
  IsrInstalled = true;
  SetVoiceCount(3);
  // Installed twice, the handler found would be our own: keep the first.
  if (!again || !OldTimerHandler) OldTimerHandler = pc::GetIntVec(8);
  pc::Cli();
  // The counters and rates change with the tick held off: installed again,
  // the running handler must not see them half set.
  PitDivisor = divisor;
  MixRate = rate;
  TickCounterA = 0;
  TickCounterB = 0;
  ChainRatio = ratio;
  ChainCount = 0;
  if (!again) {
    SavedPort61 = pc::In(0x61);
    pc::Out(0x61, uint8_t(SavedPort61 & 0xFC));
  }
  pc::SetIntVec(8, &TimerIsr);
  ProgramPit0(divisor);
  pc::Sti();
  if (!Quiet) pc::WriteLine("ISR Initialized");
}

void RemoveIsr(uint16_t divisor) {
  pc::Cli();
  ProgramPit0(divisor);
  if (OldTimerHandler) pc::SetIntVec(8, OldTimerHandler);
  pc::Out(0x61, SavedPort61);
  pc::Sti();
  IsrInstalled = false;
  if (!Quiet) pc::WriteLine("ISR Removed.");
}

namespace {

// The mix, inline in the tick as well as in MixTick.
[[gnu::always_inline]] inline void Mix() {
  // Fields are worked on in locals: stores into the voice records could
  // otherwise be taken to change LastVoice or the table between voices.
  const int last = LastVoice;
  uint16_t sum = 0;
  bool active = false;
  for (int i = 0; i <= last; ++i) {
    Voice& v = Voices[i];
    uint16_t remaining = v.Remaining;
    if (remaining == 0) {
      sum = uint16_t(sum + 128);
      continue;
    }
    active = true;
    const uint8_t* pos = v.DataPos;
    uint8_t b = *pos;
    if (v.Volume < 31) b = VolumeTable[b * kVolumeSteps + v.Volume];
    sum = uint16_t(sum + b);
    // The fraction's carry comes at no pattern a branch could learn.
    uint16_t frac = uint16_t(v.FracAcc + v.StepFrac);
    const uint16_t denom = v.StepDenom;
    const uint32_t carry = frac >= denom;
    frac = uint16_t(frac - (carry ? denom : 0));
    uint32_t adv = v.StepInt + carry;
    v.FracAcc = frac;
    if (remaining < adv) {
      adv = remaining;
      remaining = 0;
    } else {
      remaining = uint16_t(remaining - adv);
    }
    pos += adv;
    if (remaining == 0 && v.LoopLength != 0) {
      remaining = v.LoopLength;
      pos -= v.LoopLength;
    }
    v.Remaining = remaining;
    v.DataPos = pos;
  }
  if (!active) {
    LastOutput = uint8_t(sum);
    return;
  }
  uint8_t out = uint8_t(sum >> VoiceShift);
  if (out != LastOutput) OutputToDevices(out);
  LastOutput = out;
}

}  // namespace

void MixTick() { Mix(); }

void TimerIsr() {
  ++TickCounterA;
  ++TickCounterB;
  SequencerTick();
  if (DeviceFlags != 0) Mix();
  ++ChainCount;
  if (ChainCount >= ChainRatio) {
    ChainCount = 0;
    pc::CallHandler(OldTimerHandler);
  } else {
    pc::Out(0x20, 0x20);
  }
}

}  // namespace sound
