#include "sound/devices.h"

#include "platform/clock.h"
#include "platform/services/console.h"
#include "platform/devices/ports.h"
#include "sound/mixer.h"
#include "sound/song.h"

namespace sound {

uint16_t DeviceFlags = 1;
uint16_t SbBasePort = 0x220;
uint16_t DspWritePort = 0x22C;

namespace {

constexpr uint16_t kAdlibIndex = 0x388;
constexpr uint16_t kAdlibData = 0x389;
constexpr uint16_t kSpeakerPort = 0x61;

// Waits for bit 7 of a status port to read `set`, for at most `reads` reads.
bool WaitBit7(uint16_t port, bool set, int reads) {
  for (int i = 0; i < reads; ++i)
    if (((pc::In(port) & 0x80) != 0) == set) return true;
  return false;
}

struct AdlibStep {
  uint8_t reg, value;
  uint8_t wait_ms;  // pause after the write
};

// Channel 0 as a held level: an additive voice whose oscillator is run a
// little way and stopped, operator 1 silent; register 40h then sets the
// level.
constexpr AdlibStep kAdlibSetUp[] = {
    {0x20, 0x21, 0}, {0x60, 0xF0, 0}, {0x80, 0xF0, 0}, {0xC0, 0x01, 0}, {0xE0, 0x00, 0},
    {0x43, 0x3F, 0}, {0xB0, 0x00, 0}, {0xA0, 0x00, 0}, {0xA0, 0x8F, 0}, {0xB0, 0x2E, 3},
    {0xB0, 0x20, 0}, {0xA0, 0x00, 1}, {0x40, 0x00, 0},
};

}  // namespace

void DevicesInit() {
  DeviceFlags = 1;
  SbBasePort = 0x220;
  DspWritePort = 0x22C;
}

void InitSoundDevices(uint16_t flags) {
  DeviceFlags = flags;
  if (flags & kSoundBlaster) {
    SbBasePort = 0x220;
    while (SbBasePort <= 0x280 && !ProbeSoundBlaster()) SbBasePort = uint16_t(SbBasePort + 0x10);
    if (!ProbeSoundBlaster()) SoundError("SoundBlaster not found", kCardError);
    if (!Quiet) pc::WriteLine("SoundBlaster detected on port " + HexWord(SbBasePort) + "h.");
    SpeakerOn();
  }
  if (flags & kPcSpeaker) {
    // Timer 2 as a 32,000 Hz square wave, the speaker left off.
    uint8_t v = pc::In(kSpeakerPort);
    if ((v & 3) == 0) {
      pc::Out(kSpeakerPort, uint8_t(v | 3));
      pc::Out(0x43, 0xB6);
    }
    pc::Out(0x42, 0x25);
    pc::Out(0x42, 0x00);
    pc::Out(kSpeakerPort, uint8_t(pc::In(kSpeakerPort) & 0xFC));
  }
  if (flags & kAdlib) {
    for (const AdlibStep& s : kAdlibSetUp) {
      AdlibWrite(s.reg, s.value);
      if (s.wait_ms) pc::PauseMs(s.wait_ms);
    }
  }
}

bool ProbeSoundBlaster() {
  DspWritePort = 0x22C;
  SetVoiceCount(3);
  pc::Out(uint16_t(SbBasePort + 0x06), 1);
  for (int i = 0; i < 5; ++i) pc::In(0x00);
  pc::Out(uint16_t(SbBasePort + 0x06), 0);
  int counter = 0;
  uint8_t answer;
  do {
    ++counter;
    WaitBit7(uint16_t(SbBasePort + 0x0E), true, kDspWaitReads);
    answer = pc::In(uint16_t(SbBasePort + 0x0A));
  } while (answer != 0xAA && counter < 1000);
  DspWritePort = uint16_t(SbBasePort + 0x0C);
  return counter < 1000;
}

void DspWrite(uint8_t value) {
  if (!(DeviceFlags & kSoundBlaster)) return;
  uint16_t port = uint16_t(SbBasePort + 0x0C);
  // A port that never reports ready gets nothing rather than hanging us.
  if (WaitBit7(port, false, kDspWaitReads)) pc::Out(port, value);
}

void SpeakerOn() {
  if (DeviceFlags & kSoundBlaster) DspWrite(0xD1);
}

void AdlibWrite(uint8_t reg, uint8_t value) {
  pc::Out(kAdlibIndex, reg);
  for (int i = 0; i < 4; ++i) pc::In(kAdlibIndex);
  pc::Out(kAdlibData, value);
  for (int i = 0; i < 23; ++i) pc::In(kAdlibIndex);
}

support::Str255 HexWord(uint16_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  support::Str255 s(4, '0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = kDigits[(value >> (12 - 4 * i)) & 15];
  return s;
}

void OutputToDevices(uint8_t out) {
  if (DeviceFlags & kSoundBlaster) {
    // Direct 8-bit output: command 10h, then the value.
    if (WaitBit7(DspWritePort, false, kTickDspWaitReads)) {
      pc::Out(DspWritePort, 0x10);
      if (WaitBit7(DspWritePort, false, kTickDspWaitReads)) pc::Out(DspWritePort, out);
    }
  }
  if (DeviceFlags & kPcSpeaker) {
    uint8_t v = pc::In(kSpeakerPort);
    pc::Out(kSpeakerPort, uint8_t((v & 0xFC) | ((out >> 6) & 2)));
  }
  if (DeviceFlags & kAdlib) pc::Out(kAdlibData, uint8_t(out >> 2));
}

}  // namespace sound
