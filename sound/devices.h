// The sound output devices: Sound Blaster DSP, AdLib and PC speaker.
#pragma once
#include <cstdint>

#include "support/text.h"

namespace sound {

// Bit 0 Sound Blaster, bit 1 AdLib, bit 2 PC speaker; 0 no sound.
extern uint16_t DeviceFlags;
constexpr uint16_t kSoundBlaster = 1;
constexpr uint16_t kAdlib = 2;
constexpr uint16_t kPcSpeaker = 4;

extern uint16_t SbBasePort;    // 220h, 230h, ... once probed
extern uint16_t DspWritePort;  // SbBasePort + 0Ch once a probe has run

// How many status reads a DSP ready wait makes before it gives up: the main
// program's waits, and the tick's, which must never hold the tick for long.
constexpr int kDspWaitReads = 4096;
constexpr int kTickDspWaitReads = 64;

// Device variables back to their start values (module start-up).
void DevicesInit();

void InitSoundDevices(uint16_t flags);
bool ProbeSoundBlaster();
void DspWrite(uint8_t value);
void SpeakerOn();
void AdlibWrite(uint8_t reg, uint8_t value);
support::Str255 HexWord(uint16_t value);
// The writes of one tick whose mixed value changed.
void OutputToDevices(uint8_t out);

}  // namespace sound
