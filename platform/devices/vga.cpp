#include "platform/devices/vga.h"

#include <climits>

#include "platform/clock.h"
#include "platform/devices/ports.h"
#include "platform/muldiv.h"

namespace pc {
namespace {

constexpr int64_t kDotsPerSecond = kVgaFramesPerSecond * kVgaLinesPerFrame * kVgaDotsPerLine;
constexpr int64_t kDotsPerFrame = kVgaLinesPerFrame * kVgaDotsPerLine;

struct VgaState {
  DacTable dac{};
  uint8_t write_index = 0;
  uint8_t read_index = 0;
  int write_component = 0;
  int read_component = 0;
  bool reading = false;  // the last index set was the read index
  // The edge a polling loop was last told to wait for. The read that follows
  // the wait sees the register as it was at that edge, however late the host
  // woke: a horizontal blank lasts 6 us, less than a sleep may overshoot.
  int64_t awaited_edge = -1;
  uint64_t generation = 0;
  uint64_t index_writes = 0;
  uint64_t data_writes = 0;
};

VgaState& Vga() {
  static VgaState* state = new VgaState();
  return *state;
}

// Dot clock position of machine time t, and the first time at a dot.
int64_t DotAt(int64_t t) {
  if (t <= 0) return 0;
  return int64_t(MulDiv(uint64_t(t), kDotsPerSecond, kNsPerSecond));
}
int64_t TimeOfDot(int64_t dot) {
  return int64_t(MulDivUp(uint64_t(dot), kNsPerSecond, kDotsPerSecond));
}

uint8_t StatusOfDot(int64_t dot) {
  int64_t line = dot / kVgaDotsPerLine % kVgaLinesPerFrame;
  int64_t x = dot % kVgaDotsPerLine;
  uint8_t s = 0;
  if (x >= kVgaShownDots || line >= kVgaShownLines) s |= kStatusBlanked;
  if (line >= kVgaRetraceFirstLine && line < kVgaRetraceFirstLine + kVgaRetraceLines)
    s |= kStatusRetrace;
  return s;
}

void WriteData(uint8_t value) {
  VgaState& v = Vga();
  ++v.data_writes;
  uint8_t& slot = v.dac[size_t(v.write_index) * 3 + size_t(v.write_component)];
  uint8_t six = uint8_t(value & 63);
  if (slot != six) {
    slot = six;
    ++v.generation;
  }
  if (++v.write_component == 3) {
    v.write_component = 0;
    ++v.write_index;
  }
}

uint8_t ReadData() {
  VgaState& v = Vga();
  uint8_t value = v.dac[size_t(v.read_index) * 3 + size_t(v.read_component)];
  if (++v.read_component == 3) {
    v.read_component = 0;
    ++v.read_index;
  }
  return value;
}

// One 24-colour hue wheel from `hi` to `lo` components.
void HueWheel(DacTable& dac, size_t first, uint8_t hi, uint8_t lo) {
  // Blue, magenta, red, yellow, green, cyan and back: six legs of four steps.
  for (int i = 0; i < 24; ++i) {
    int leg = i / 4, step = i % 4;
    uint8_t up = uint8_t(lo + (hi - lo) * step / 4);
    uint8_t down = uint8_t(hi - (hi - lo) * step / 4);
    uint8_t r = lo, g = lo, b = lo;
    switch (leg) {
      case 0: r = up; b = hi; break;
      case 1: r = hi; b = down; break;
      case 2: r = hi; g = up; break;
      case 3: r = down; g = hi; break;
      case 4: g = hi; b = up; break;
      default: g = down; b = hi; break;
    }
    size_t e = (first + size_t(i)) * 3;
    dac[e] = r;
    dac[e + 1] = g;
    dac[e + 2] = b;
  }
}

}  // namespace

void VgaLoadDefaultPalette() {
  VgaState& v = Vga();
  DacTable dac{};
  // The sixteen text colours.
  for (size_t i = 0; i < 16; ++i) {
    uint8_t lift = (i & 8) ? 21 : 0;
    dac[i * 3] = uint8_t(((i & 4) ? 42 : 0) + lift);
    dac[i * 3 + 1] = uint8_t(((i & 2) ? 42 : 0) + lift);
    dac[i * 3 + 2] = uint8_t(((i & 1) ? 42 : 0) + lift);
  }
  dac[6 * 3 + 1] = 21;  // brown, not dark yellow
  // A grey ramp.
  for (size_t i = 0; i < 16; ++i) {
    uint8_t g = uint8_t(i * 63 / 15);
    dac[(16 + i) * 3] = dac[(16 + i) * 3 + 1] = dac[(16 + i) * 3 + 2] = g;
  }
  // Nine hue wheels: three brightnesses, each strong, pale and paler.
  const uint8_t tops[3] = {63, 28, 16};
  for (int b = 0; b < 3; ++b) {
    uint8_t hi = tops[b];
    HueWheel(dac, size_t(32 + 72 * b), hi, 0);
    HueWheel(dac, size_t(56 + 72 * b), hi, uint8_t(hi / 2));
    HueWheel(dac, size_t(80 + 72 * b), hi, uint8_t(hi * 45 / 63));
  }
  if (dac != v.dac) {
    v.dac = dac;
    ++v.generation;
  }
}

void VgaInit() {
  VgaState& v = Vga();
  v = VgaState();
  VgaLoadDefaultPalette();
  MapPorts(kDacReadIndexPort, kDacDataPort,
           PortDevice{+[](uint16_t port) -> uint8_t {
                        VgaState& s = Vga();
                        if (port == kDacDataPort) return ReadData();
                        if (port == kDacWriteIndexPort) return s.write_index;
                        return s.reading ? 3 : 0;  // 3C7h: DAC state
                      },
                      +[](uint16_t port, uint8_t value) {
                        VgaState& s = Vga();
                        if (port == kDacDataPort) {
                          WriteData(value);
                        } else if (port == kDacWriteIndexPort) {
                          ++s.index_writes;
                          s.write_index = value;
                          s.write_component = 0;
                          s.reading = false;
                        } else {
                          s.read_index = value;
                          s.read_component = 0;
                          s.reading = true;
                        }
                      },
                      nullptr});
  MapPorts(kInputStatusPort, kInputStatusPort,
           PortDevice{+[](uint16_t) -> uint8_t {
                        VgaState& s = Vga();
                        int64_t now = Now(), edge = s.awaited_edge;
                        s.awaited_edge = -1;
                        return VgaStatusAt(edge >= 0 && now >= edge ? edge : now);
                      },
                      nullptr,
                      [](uint16_t, uint8_t mask) {
                        int64_t edge = VgaNextStatusChange(Now(), mask);
                        Vga().awaited_edge = edge;
                        return edge;
                      }});
}

const DacTable& VgaDac() { return Vga().dac; }
uint64_t VgaDacGeneration() { return Vga().generation; }
uint64_t VgaDacIndexWrites() { return Vga().index_writes; }
uint64_t VgaDacDataWrites() { return Vga().data_writes; }

uint8_t VgaStatusAt(int64_t t) { return StatusOfDot(DotAt(t)); }

int64_t VgaNextStatusChange(int64_t t, uint8_t mask) {
  int64_t dot = DotAt(t);
  const uint8_t now = StatusOfDot(dot) & mask;
  if ((mask & (kStatusBlanked | kStatusRetrace)) == kStatusRetrace) {
    // The retrace bit alone changes at the start of the retrace's first
    // line and of the line after its last: straight there.
    const int64_t line = dot / kVgaDotsPerLine;
    const int64_t in_frame = line % kVgaLinesPerFrame;
    const int64_t to = now ? kVgaRetraceFirstLine + kVgaRetraceLines : kVgaRetraceFirstLine;
    int64_t ahead = to - in_frame;
    if (ahead <= 0) ahead += kVgaLinesPerFrame;
    return TimeOfDot((line + ahead) * kVgaDotsPerLine);
  }
  // The bits change only at a line's start or where its shown part ends.
  for (int64_t guard = 0; guard < 2 * kVgaLinesPerFrame + 2; ++guard) {
    int64_t line = dot / kVgaDotsPerLine, x = dot % kVgaDotsPerLine;
    dot = x < kVgaShownDots ? line * kVgaDotsPerLine + kVgaShownDots : (line + 1) * kVgaDotsPerLine;
    if ((StatusOfDot(dot) & mask) != now) return TimeOfDot(dot);
  }
  return INT64_MAX;
}

int64_t VgaNextRetraceStart(int64_t t) {
  int64_t dot = DotAt(t);
  int64_t frame = dot / kDotsPerFrame;
  int64_t start = frame * kDotsPerFrame + kVgaRetraceFirstLine * kVgaDotsPerLine;
  if (TimeOfDot(start) <= t) start += kDotsPerFrame;
  return TimeOfDot(start);
}

}  // namespace pc
