// The software mixer on the timer interrupt: the voice records, the volume
// table, note pitch, and installing and removing the tick handler.
#pragma once
#include <cstdint>

#include "platform/devices/cpu.h"
#include "support/ext80.h"

namespace sound {

struct Sample;

// One voice. Voices 0 .. LastVoice are mixed; voice i plays track i.
struct Voice {
  const uint8_t* DataPos = nullptr;  // next sample byte to play
  uint16_t Remaining = 0;            // data bytes left; 0 is silent
  uint16_t StepInt = 0;              // whole bytes advanced per tick
  uint16_t StepFrac = 0;             // fraction per tick, in 1/StepDenom
  uint16_t StepDenom = 0;            // 4000 once started
  uint16_t FracAcc = 0;              // accumulated fraction
  uint16_t LoopLength = 0;           // bytes to jump back at the end; 0 stops
  // 0..30 scale through VolumeTable, 31 and up play unscaled. The main loop
  // writes it during the quit fade without holding the tick off.
  uint16_t Volume = 0;
};

constexpr int kVoiceRecords = 17;
constexpr int kVolumeSteps = 32;
constexpr uint16_t kStepDenom = 4000;

extern Voice Voices[kVoiceRecords];
// Entry b * 32 + v: sample byte b at volume v.
extern uint8_t VolumeTable[256 * kVolumeSteps];

extern uint16_t VoiceShift;   // voice count is 2^VoiceShift
extern uint16_t LastVoice;    // voice count - 1
extern uint8_t LastOutput;    // last value handed to the devices
extern uint16_t MixRate;      // ticks per second requested at installation
extern uint16_t PitDivisor;   // PIT channel 0 divisor in use
extern uint16_t ChainRatio;   // ticks per call of the previous handler
extern uint16_t ChainCount;
extern pc::InterruptHandler OldTimerHandler;
extern uint8_t SavedPort61;
extern bool IsrInstalled;
extern bool Quiet;
extern uint32_t TickCounterA, TickCounterB;

// Module start-up: defaults, voices, volume table, null sample.
void SoundModuleInit();

// 2^n voices (n clamped to 1..3); clears every voice but its Volume and
// stops the sequencer.
void SetVoiceCount(uint16_t n);
// Loads a voice: step is the advance per tick in 1/4000 byte at 11,025 Hz.
void StartVoice(uint16_t voice, Sample* sample, uint32_t step, uint16_t volume);
// Starts a note (folded into 24..96) at the sample's tuning.
void PlayNote(uint16_t voice, Sample* sample, uint8_t note, uint16_t volume);
// The step PlayNote gives a note at a tuning (wider than 16 bits for high
// notes of large tunings).
uint32_t NoteStep(support::Ext80 tuning, uint8_t note);

// MixRate, or 11,025 while no timer has been installed (steps and tempo are
// then worked out as if at that rate).
uint16_t EffectiveMixRate();

// Works out the PIT divisor and chain ratio for a rate and installs the tick.
void StartTimer(uint16_t rate);
void InstallIsr(uint16_t rate, uint16_t divisor, uint16_t ratio);
// Puts back the previous handler and the given divisor (0 = 65,536).
void RemoveIsr(uint16_t divisor);
// One tick: sequencer, mixing, device output, chaining.
void TimerIsr();
// The mixing part of a tick alone (also used by tools that render songs).
void MixTick();

}  // namespace sound
