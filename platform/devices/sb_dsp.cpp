#include "platform/devices/sb_dsp.h"

#include <array>

#include "platform/devices/cpu.h"
#include "platform/devices/ports.h"

namespace pc {
namespace {

constexpr uint8_t kReadyAnswer = 0xAA;

// Bytes waiting at the read port (at most the reset's answer and the
// version's two bytes are ever queued; a full queue takes no more).
struct OutputQueue {
  std::array<uint8_t, 8> bytes{};
  uint8_t head = 0, count = 0;
  bool empty() const { return count == 0; }
  uint8_t front() const { return bytes[head]; }
  void pop_front() {
    head = uint8_t((head + 1) % bytes.size());
    --count;
  }
  void push_back(uint8_t b) {
    if (count == bytes.size()) return;
    bytes[(head + count) % bytes.size()] = b;
    ++count;
  }
  void clear() { head = count = 0; }
};

struct DspState {
  int base = -1;
  bool reset_high = false;     // 1 written to the reset port, 0 awaited
  OutputQueue output;
  uint8_t last_read = 0xFF;
  uint8_t command = 0;         // command awaiting its data byte, or 0
  uint8_t dac = 128;
  bool speaker = false;
};

// Constant-initialised and trivially destroyed: the tick's writes pay no
// first-use check.
constinit DspState dsp_state;
DspState& Dsp() { return dsp_state; }

// A command byte (the data byte of command 10h is taken by DspOut).
[[gnu::noinline]] void Command(DspState& d, uint8_t value) {
  switch (value) {
    case 0x10: d.command = 0x10; break;
    case 0xD1: d.speaker = true; break;
    case 0xD3: d.speaker = false; break;
    case 0xE1:  // version 2.01
      d.output.push_back(2);
      d.output.push_back(1);
      break;
    default: break;  // commands we do not model are taken and ignored
  }
}

uint8_t DspIn(uint16_t port) {
  DspState& d = Dsp();
  switch (port - d.base) {
    case 0x0A:
      if (!d.output.empty()) {
        d.last_read = d.output.front();
        d.output.pop_front();
      }
      return d.last_read;
    case 0x0C: return 0x7F;  // bit 7 clear: ready for a write
    case 0x0E: return d.output.empty() ? 0x7F : 0xFF;
    default: return 0xFF;
  }
}

void DspOut(uint16_t port, uint8_t value) {
  DspState& d = Dsp();
  if (port - d.base == 0x0C && d.command == 0x10) {
    // The tick's direct output: the DAC takes the byte.
    d.command = 0;
    d.dac = value;
    if (InTick()) NoteSoundValue(value);
    return;
  }
  switch (port - d.base) {
    case 0x06:
      if (value & 1) {
        d.reset_high = true;
      } else if (d.reset_high) {
        // The end of the reset pulse: the DSP starts afresh and answers.
        d.reset_high = false;
        d.output.clear();
        d.command = 0;
        d.speaker = false;
        d.output.push_back(kReadyAnswer);
      }
      break;
    case 0x0C: Command(d, value); break;
    default: break;
  }
}

}  // namespace

void SbDspInit(int base_port) {
  DspState& d = Dsp();
  d.base = base_port;
  d.reset_high = false;
  d.output.clear();
  d.last_read = 0xFF;
  d.command = 0;
  d.dac = 128;
  d.speaker = false;
  if (base_port >= 0) {
    MapPorts(uint16_t(base_port), uint16_t(base_port + 0x0F),
             PortDevice{DspIn, DspOut, [](uint16_t, uint8_t) { return INT64_MAX; }});
  }
}

int SbDspBasePort() { return Dsp().base; }
uint8_t SbDspDac() { return Dsp().dac; }
bool SbDspSpeaker() { return Dsp().speaker; }

float SbDspLevel() {
  DspState& d = Dsp();
  if (!d.speaker) return 0.0f;
  return (float(d.dac) - 128.0f) / 128.0f;
}

}  // namespace pc
