#include "platform/devices/opl2.h"

#include <algorithm>
#include <memory>

#include "platform/host/fm_chip.h"
#include "platform/clock.h"
#include "platform/devices/cpu.h"
#include "platform/devices/opl_held.h"
#include "platform/devices/ports.h"
#include "platform/muldiv.h"

namespace pc {
namespace {

// An OPL2's status port reads 06h when no timer has run out.
constexpr uint8_t kIdleStatus = 0x06;
constexpr int kLevelRegister = 0x40;  // operator 0's total level
constexpr int kChunk = 256;

struct OplState {
  std::unique_ptr<FmChip> chip;
  bool active = false;      // written to at least once
  uint8_t index = 0;        // selected register
  int64_t start_time = 0;   // machine time of sample 0
  int64_t rendered = 0;     // samples put out since start_time
  int64_t chip_time = 0;    // machine time the chip has been clocked to
  short last = 0;
  int64_t last_tick_time = 0;  // time of the last tick the level was taken at
  // The level the channel holds at full volume: taken at the first sample
  // after the program (not a tick) last wrote register 40h.
  int64_t held_after = -1;  // samples rendered at that write; -1: none
  float held_level = 0;
  short buffer[2 * kChunk];
};

OplState& Opl() {
  static OplState* state = new OplState();
  return *state;
}

// Clocks the chip up to machine time t (never backwards).
void RenderTo(OplState& o, int64_t t) {
  if (t <= o.chip_time) return;
  o.chip_time = t;
  int64_t target = int64_t(MulDiv(uint64_t(t - o.start_time), kOplRateHz, kNsPerSecond));
  while (o.rendered < target) {
    int n = int(std::min<int64_t>(kChunk, target - o.rendered));
    o.chip->Render(o.buffer, n);  // stereo pairs
    o.last = o.buffer[2 * (n - 1)];
    o.rendered += n;
  }
}

void Write(uint8_t value) {
  OplState& o = Opl();
  if (!o.chip) return;
  // A tick's write lands where the previous tick left the chip; the
  // program's at the machine time it means (clock.h).
  int64_t t = std::max(o.chip_time, InTick() ? o.last_tick_time : Now());
  if (!o.active) {
    o.active = true;
    o.start_time = t;
    o.chip_time = t;
    o.rendered = 0;
  }
  RenderTo(o, t);
  o.chip->Write(o.index, value);
  if (o.index == kLevelRegister && InTick()) NoteSoundValue(uint8_t((value & 0x3F) << 2));
  if (o.index == kLevelRegister && !InTick()) o.held_after = (value & 0x3F) == 0 ? o.rendered : -1;
}

uint8_t OplIn(uint16_t) { return kIdleStatus; }

void OplOut(uint16_t port, uint8_t value) {
  if (port == 0x388) {
    Opl().index = value;
  } else {
    Write(value);
  }
}

}  // namespace

void Opl2Init() {
  OplState& o = Opl();
  o.chip = std::make_unique<HeldChannelChip>();
  o.active = false;
  o.index = 0;
  o.start_time = o.chip_time = o.rendered = 0;
  o.last = 0;
  o.last_tick_time = 0;
  o.held_after = -1;
  o.held_level = 0;
  MapPorts(0x388, 0x389, PortDevice{OplIn, OplOut, [](uint16_t, uint8_t) { return INT64_MAX; }});
}

void Opl2Shutdown() {
  Opl().chip.reset();
  Opl().active = false;
}

float Opl2Level(int64_t t) {
  OplState& o = Opl();
  o.last_tick_time = t;
  if (!o.active || !o.chip) return 0.0f;
  // Never past the machine's present, so the program's next write still
  // lands at its own time.
  RenderTo(o, std::min(t, Now()));
  if (o.held_after >= 0 && o.rendered > o.held_after) {
    o.held_level = float(o.last) / 32768.0f;
    o.held_after = -1;
  }
  return float(o.last) / 32768.0f;
}

float Opl2HeldLevel() { return Opl().held_level; }

int64_t Opl2SamplesRendered() { return Opl().rendered; }

}  // namespace pc
