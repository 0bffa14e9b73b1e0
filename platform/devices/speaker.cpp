/*
 * Turns writes to port 61h into a cone position for a given machine time. A write keeps the low
 * four bits and stamps the gate's rise. Port reads and SpeakerLevel compute channel 2's wave from
 * that stamp and the PIT's mode and divisor at the time of the call.
 */
#include "platform/devices/speaker.h"

#include <cmath>

#include "platform/clock.h"
#include "platform/devices/cpu.h"
#include "platform/devices/ports.h"

namespace pc {
namespace {

struct SpeakerState {
  uint8_t port61 = 0;
  int64_t gate_time = 0;  // when the gate last went on
};

SpeakerState& Speaker() {
  static SpeakerState* state = new SpeakerState();
  return *state;
}

// Channel 2's output at time t with the gate on.
double Out2(int64_t t, double sample_rate_hz, bool* averaged) {
  *averaged = false;
  uint8_t mode = PitMode(2);
  if (mode != 3 && mode != 7) return 1.0;  // high but for a short pulse
  double hz = PitRateHz(PitDivisor(2));
  if (hz > sample_rate_hz / 2) {
    *averaged = true;
    return 0.5;
  }
  // At 1000 Hz, 1.25 ms after the gate rose is 1.25 cycles: fraction 0.25, so high.
  double cycles = double(t - Speaker().gate_time) * hz / double(kNsPerSecond);
  return cycles - std::floor(cycles) < 0.5 ? 1.0 : 0.0;
}

uint8_t SpeakerIn(uint16_t) {
  uint8_t v = Speaker().port61;
  bool averaged;
  // The huge rate keeps Out2 from averaging, whose 0.5 would read as low.
  bool high = !(v & 1) || Out2(Now(), 1e12, &averaged) > 0.5;
  return uint8_t((v & 0x0F) | (high ? 0x20 : 0));
}

void SpeakerOut(uint16_t, uint8_t value) {
  SpeakerState& s = Speaker();
  uint8_t old = s.port61;
  s.port61 = uint8_t(value & 0x0F);
  // A repeated write with the gate already on must not restart the wave's phase.
  if ((value & 1) && !(old & 1)) s.gate_time = Now();
  if (InTick()) NoteSoundValue((value & 2) ? 0x80 : 0x00);
}

}  // namespace

void SpeakerInit() {
  Speaker().port61 = 0;
  Speaker().gate_time = 0;
  MapPorts(0x61, 0x61, PortDevice{SpeakerIn, SpeakerOut, nullptr});
}

uint8_t Port61() { return Speaker().port61; }

float SpeakerLevel(int64_t t, double sample_rate_hz) {
  uint8_t v = Speaker().port61;
  if (!(v & 2)) return 0.0f;
  if (!(v & 1)) return 1.0f;
  bool averaged;
  return float(Out2(t, sample_rate_hz, &averaged));
}

}  // namespace pc
