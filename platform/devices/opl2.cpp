#include "platform/devices/opl2.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/host/audio_out.h"
#include "platform/host/fm_chip.h"
#include "platform/clock.h"
#include "platform/devices/cpu.h"
#include "platform/devices/opl_held.h"
#include "platform/devices/ports.h"

namespace pc {
namespace {

// An OPL2's status port reads 06h when no timer has run out.
constexpr uint8_t kIdleStatus = 0x06;
constexpr int kLevelRegister = 0x40;  // operator 0's total level
constexpr int kChunk = 256;
// Writes of the main program this close together (host time) form one
// sequence whose spacing the chip keeps, such as a key-on and the wait
// before the next write.
constexpr int64_t kMainSequenceNs = 50'000'000;

struct OplState {
  std::mutex mutex;  // the chip is written by the program and read per tick
  std::unique_ptr<FmChip> chip;
  bool active = false;      // written to at least once
  uint8_t index = 0;        // selected register
  int64_t start_time = 0;   // machine time of sample 0
  int64_t rendered = 0;     // samples put out since start_time
  int64_t chip_time = 0;    // machine time the chip has been clocked to
  short last = 0;
  int64_t last_tick_time = 0;  // time of the last tick the level was taken at
  // Writes of the main program keep their spacing even when the ticks'
  // times run ahead of the clock they were made by.
  bool main_written = false;
  int64_t main_host_time = 0, main_chip_time = 0;
  short buffer[2 * kChunk];
};

OplState& O() {
  static OplState* state = new OplState();
  return *state;
}

// Clocks the chip up to machine time t (never backwards).
void RenderTo(OplState& o, int64_t t) {
  if (t <= o.chip_time) return;
  o.chip_time = t;
  int64_t target = int64_t((__int128)(t - o.start_time) * kOplRateHz / kNsPerSecond);
  while (o.rendered < target) {
    int n = int(std::min<int64_t>(kChunk, target - o.rendered));
    o.chip->Render(o.buffer, n);  // stereo pairs
    o.last = o.buffer[2 * (n - 1)];
    o.rendered += n;
  }
}

void Write(uint8_t value) {
  OplState& o = O();
  std::lock_guard<std::mutex> lock(o.mutex);
  if (!o.chip) return;
  int64_t t;
  if (InTick()) {
    t = std::max(o.chip_time, o.last_tick_time);
  } else {
    int64_t now = Now();
    t = o.main_written ? o.main_chip_time + (now - o.main_host_time) : now;
    t = std::max(t, o.chip_time);
    o.main_written = true;
    o.main_host_time = now;
    o.main_chip_time = t;
  }
  if (!o.active) {
    o.active = true;
    o.start_time = t;
    o.chip_time = t;
    o.rendered = 0;
  }
  RenderTo(o, t);
  o.chip->Write(o.index, value);
  if (o.index == kLevelRegister && InTick()) NoteSoundValue(uint8_t((value & 0x3F) << 2));
}

// How far a tick may clock the chip. Ticks can run ahead of the clock the
// main program's writes are timed by (in real time the sound device runs
// them a buffer early); while the main program is in the middle of a
// sequence of writes, the chip goes no further than the sequence's own
// time, so the next write still lands at its spacing.
int64_t TickRenderLimit(const OplState& o, int64_t t) {
  if (!o.main_written) return t;
  int64_t since = Now() - o.main_host_time;
  if (since >= kMainSequenceNs) return t;
  return std::min(t, o.main_chip_time + since);
}

uint8_t OplIn(uint16_t) { return kIdleStatus; }

void OplOut(uint16_t port, uint8_t value) {
  if (port == 0x388) {
    std::lock_guard<std::mutex> lock(O().mutex);
    O().index = value;
  } else {
    Write(value);
  }
}

}  // namespace

void Opl2Init() {
  OplState& o = O();
  {
    std::lock_guard<std::mutex> lock(o.mutex);
    o.chip = std::make_unique<HeldChannelChip>();
    o.active = false;
    o.index = 0;
    o.start_time = o.chip_time = o.rendered = 0;
    o.last = 0;
    o.last_tick_time = 0;
    o.main_written = false;
  }
  MapPorts(0x388, 0x389, PortDevice{OplIn, OplOut, [](uint16_t, uint8_t) { return INT64_MAX; }});
}

void Opl2Shutdown() {
  std::lock_guard<std::mutex> lock(O().mutex);
  O().chip.reset();
  O().active = false;
}

float Opl2Level(int64_t t) {
  OplState& o = O();
  std::lock_guard<std::mutex> lock(o.mutex);
  o.last_tick_time = t;
  if (!o.active || !o.chip) return 0.0f;
  RenderTo(o, TickRenderLimit(o, t));
  return float(o.last) / 32768.0f;
}

int64_t Opl2SamplesRendered() {
  std::lock_guard<std::mutex> lock(O().mutex);
  return O().rendered;
}

}  // namespace pc
