/*
 * Register writes become samples of two operators for as long as each write is one the model
 * accepts. A write normally waits in a ring of time-stamped slots, is applied once the sample
 * count reaches its time, and is heard from the following sample. Rates and key scaling are cached
 * in the shared state, so a change of register, pitch or stage must refresh them. When nothing
 * moves any more, the last output repeats until another write is applied. The first refused write
 * passes the whole state, waiting writes included, to the full emulator for good.
 */
#include "platform/devices/opl_held.h"

#include <algorithm>
#include <cmath>

namespace pc {
namespace {

// The chip's constants. The log-sine and exponent tables are the chip's
// ROMs, which follow from their formulas: a quarter wave of -log2(sin) in
// 8.8 fixed point, and 2^x for the fractions of the 8.8 level.
struct Tables {
  uint16_t logsin[512];
  uint16_t exp[256];
  Tables() {
    for (int i = 0; i < 256; ++i) {
      // Half steps keep the sine above 0, where the logarithm would be infinite. Entry 0 comes to
      // 2137 and entry 255, the peak, to 0.
      double v = -std::log2(std::sin((i + 0.5) * M_PI / 512.0)) * 256.0;
      logsin[i] = logsin[511 - i] = uint16_t(std::lround(v));
      // Stored doubled and in falling order, as the output stage reads it.
      exp[i] = uint16_t(2 * (1024 + std::lround((std::exp2((255 - i) / 256.0) - 1.0) * 1024.0)));
    }
  }
};
const Tables& OplTables() {
  static const Tables tables;
  return tables;
}

// Register value 0 means a multiple of one half, hence the doubling; Step and Steady shift it out
// again.
constexpr uint8_t kMult[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};  // doubled
constexpr uint8_t kKslRom[16] = {0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};
constexpr uint8_t kKslShift[4] = {8, 1, 2, 0};
// Indexed by kind of rate, the rate's low two bits and the clock's place in a cycle of eight. The
// middle group's rows add 4, 5, 6 and 7 a cycle, which gives the quarter steps between rates.
constexpr uint8_t kIncStep[3][4][8] = {
    {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
    {{0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}},
    {{1, 1, 1, 1, 1, 1, 1, 1}, {2, 2, 1, 1, 1, 1, 1, 1}, {2, 2, 1, 1, 2, 2, 1, 1}, {2, 2, 2, 2, 2, 2, 1, 1}}};
constexpr uint8_t kIncDesc[16] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2};
// A positive shift moves the envelope once in 2^shift samples (11: every 2048); a negative one
// enlarges the step instead.
constexpr int8_t kIncShift[16] = {0, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, -1, -2};
constexpr int kWriteDelay = 2;  // samples between buffered writes
// Lies above the nine bits of a register number, so both fit in one field.
constexpr uint16_t kPending = 0x200;

enum EnvelopeStage : uint8_t { kOff, kAttack, kDecay, kSustain, kRelease };

int16_t Clip(int32_t v) { return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// Holds nothing but a reference to the state, so it can be made afresh for each call; its const
// methods still change the operators passed to them.
struct Channel {
  HeldChipState& s;

  // Four times the register's rate plus a share of the pitch, at most 3Ch. With rate 5 and ksv 9
  // it is 20 + 2 = 22, or 29 when ksr is set. Register rate 0 stays 0 at any pitch, which is what
  // lets a level hold.
  uint8_t Rate(const HeldOperator& op, uint8_t reg_rate) const {
    if (reg_rate == 0) return 0;
    int rate = (reg_rate << 2) + (op.ksr ? s.ksv : s.ksv >> 2);
    return uint8_t(rate > 0x3C ? 0x3C : rate);
  }
  // Envelope reads the cached eg_rate, so this must follow each change of stage, rate register,
  // ksr or ksv.
  void UpdateRate(HeldOperator& op) const {
    switch (op.eg_gen) {
      case kOff:
      case kAttack: op.eg_rate = Rate(op, op.ar); break;
      case kDecay: op.eg_rate = Rate(op, op.dr); break;
      default: op.eg_rate = Rate(op, op.rr); break;
    }
  }
  // Attenuation grows with pitch: f_num 200h in block 4 gives 56 * 4 - 4 * 32 = 96. Low notes
  // would go negative and are held at 0; the largest result, 224, fits the byte.
  void UpdateKsl(HeldOperator& op) const {
    int ksl = (kKslRom[s.f_num >> 6] << 2) - ((8 - s.block) << 5);
    op.eg_ksl = uint8_t(ksl < 0 ? 0 : ksl);
  }
  void FrequencyChanged() {
    s.ksv = uint8_t((s.block << 1) | ((s.f_num >> 9) & 1));
    for (HeldOperator& op : s.op) {
      UpdateKsl(op);
      UpdateRate(op);
    }
  }
  // Starts a note only if the key was up, so rewriting B0h with the key bit still set changes the
  // pitch without a restart. The attack sets out from the present level, not from silence.
  void KeyOn(HeldOperator& op) const {
    if (!op.key) {
      op.eg_gen = kAttack;
      UpdateRate(op);
      if ((op.eg_rate >> 2) == 0x0F) {  // the fastest attack is immediate
        op.eg_gen = kDecay;
        UpdateRate(op);
        op.eg_rout = 0;
      }
      op.phase = 0;
    }
    op.key |= 1;
  }
  void KeyOff(HeldOperator& op) const {
    if (!op.key) return;
    op.key &= uint8_t(~1);
    if (!op.key) {
      op.eg_gen = kRelease;
      UpdateRate(op);
    }
  }

  // Also serves a sustain stage that does not hold. The level may pass 1FFh by a few units before
  // the next step brings it back and turns the operator off.
  void Release(HeldOperator& op) const {
    if (op.eg_rout >= 0x1FF) {
      op.eg_gen = kOff;
      op.eg_rout = 0x1FF;
      UpdateRate(op);
      return;
    }
    op.eg_rout = int16_t(op.eg_rout + op.eg_inc);
  }
  void Envelope(HeldOperator& op) const {
    const int rate_h = op.eg_rate >> 2, rate_l = op.eg_rate & 3;
    const int shift = kIncShift[rate_h];
    uint8_t inc = 0;
    if (shift > 0) {
      if ((s.timer & ((1 << shift) - 1)) == 0) inc = kIncStep[kIncDesc[rate_h]][rate_l][(s.timer >> shift) & 7];
    } else {
      inc = uint8_t(kIncStep[kIncDesc[rate_h]][rate_l][s.timer & 7] << -shift);
    }
    op.eg_inc = inc;
    // Taken before the level moves below, so an envelope step is heard one sample later, while a
    // new total level counts at once.
    op.eg_out = int16_t(op.eg_rout + (op.tl << 2) + (op.eg_ksl >> kKslShift[op.ksl]));
    switch (op.eg_gen) {
      case kOff: op.eg_rout = 0x1FF; break;
      case kAttack:
        if (op.eg_rout == 0) {
          op.eg_gen = kDecay;
          UpdateRate(op);
          break;
        }
        // The step shrinks with the level: at increment 4, 511 goes to 255 and then 127. The shift
        // rounds down, so a nonzero increment always lowers the level by at least 1.
        op.eg_rout = int16_t(op.eg_rout + (((~op.eg_rout) * op.eg_inc) >> 3));
        if (op.eg_rout < 0) op.eg_rout = 0;
        break;
      case kDecay:
        if (op.eg_rout >= op.sl << 4) {
          op.eg_gen = kSustain;
          UpdateRate(op);
          break;
        }
        op.eg_rout = int16_t(op.eg_rout + op.eg_inc);
        break;
      case kSustain:
        if (!op.sustained) Release(op);
        break;
      default: Release(op); break;
    }
  }

  // Adds attenuation to the log-sine and turns the sum back into an amplitude. At the peak (phase
  // FFh) eg_out 0 gives 4084; total level 8 makes eg_out 32, a sum of 256, and so 4084 >> 1 =
  // 2042.
  static int16_t Output(const HeldOperator& op, uint16_t phase) {
    const uint8_t wf = op.wf;
    if (((phase & 0x200) && wf == 1) || ((phase & 0x100) && wf == 3)) return 0;
    phase &= 0x3FF;
    // Negation is by complement, so a silent negative half gives -1, not 0.
    const uint32_t neg = (wf == 0 && (phase & 0x200)) ? ~0u : 0u;
    const uint32_t level = OplTables().logsin[phase & 0x1FF] + (uint32_t(op.eg_out) << 3);
    // Table values are below 4096, so a shift of 12 or more leaves 0. Stopping here also keeps the
    // shift count under 32, which loud attenuations would exceed.
    if (level >= 0xC00) return int16_t(neg);
    return int16_t((uint32_t(OplTables().exp[level & 0xFF]) >> (level >> 8)) ^ neg);
  }

  // One sample of both operators; the channel's output.
  int16_t Step() {
    const uint32_t base = uint32_t(s.f_num << s.block) >> 1;
    int16_t modulator_out = 0;
    for (int i = 0; i < 2; ++i) {
      HeldOperator& op = s.op[i];
      op.prout = op.out;  // no feedback: the feedback term stays 0
      // The top ten of 19 bits select the place in the wave: f_num 200h, block 4 and multiple 1
      // add 4096 a sample, a cycle of 128 samples.
      op.phase += (base * kMult[op.mult]) >> 1;
      Envelope(op);
      int16_t mod = (i == 1 && s.con == 0) ? modulator_out : 0;
      op.out = Output(op, uint16_t((op.phase >> 9) + uint32_t(int32_t(mod))));
      modulator_out = op.out;
    }
    return s.con ? int16_t(s.op[0].out + s.op[1].out) : s.op[1].out;
  }

  // Whether the next step would change nothing: no phase moves, and no
  // envelope moves or changes stage (as in the held level).
  bool Steady() const {
    // Too strict is harmless, as it merely costs speed; a wrong true would freeze a moving sound.
    const uint32_t base = uint32_t(s.f_num << s.block) >> 1;
    for (const HeldOperator& op : s.op) {
      if (((base * kMult[op.mult]) >> 1) != 0 || op.eg_rate != 0) return false;
      switch (op.eg_gen) {
        case kAttack:
          if (op.eg_rout == 0) return false;
          break;
        case kDecay:
          if (op.eg_rout >= op.sl << 4) return false;
          break;
        case kSustain:
          if (!op.sustained && op.eg_rout >= 0x1FF) return false;
          break;
        case kRelease:
          if (op.eg_rout >= 0x1FF) return false;
          break;
        default: break;
      }
    }
    return true;
  }
};

}  // namespace

bool HeldChannelAccepts(int reg, int value) {
  switch (reg) {
    case 0x08: return (value & 0x40) == 0;  // note select off
    case 0x20:
    case 0x23: return (value & 0xC0) == 0;  // no tremolo, no vibrato
    case 0xC0: return (value & 0x0E) == 0;  // no feedback
    case 0x40: case 0x43: case 0x60: case 0x63: case 0x80: case 0x83:
    case 0xE0: case 0xE3: case 0xA0: case 0xB0: return true;
    // Other channels' registers are refused whatever the value, even 0.
    default: return reg >= 0 && reg < 0x20;  // test and timer registers: no sound
  }
}

void HeldChannelModel::Apply(uint16_t reg, uint8_t v) {
  s_.regs[reg & 0xFF] = v;
  // Cleared even by writes that alter no sound, so that the next sample is worked out anew.
  steady_ = false;
  Channel ch{s_};
  HeldOperator& op = s_.op[(reg & 0x0F) == 3 ? 1 : 0];
  switch (reg & 0xFF) {
    case 0x20:
    case 0x23:
      op.sustained = (v >> 5) & 1;
      op.ksr = (v >> 4) & 1;
      op.mult = v & 0x0F;
      ch.UpdateRate(op);
      break;
    case 0x40:
    case 0x43:
      op.ksl = uint8_t(v >> 6);
      op.tl = v & 0x3F;
      ch.UpdateKsl(op);
      break;
    case 0x60:
    case 0x63:
      op.ar = uint8_t(v >> 4);
      op.dr = v & 0x0F;
      ch.UpdateRate(op);
      break;
    case 0x80:
    case 0x83:
      op.sl = uint8_t(v >> 4);
      // The top setting decays to 31 * 16 = 496, close to silence, instead of 240.
      if (op.sl == 0x0F) op.sl = 0x1F;
      op.rr = v & 0x0F;
      ch.UpdateRate(op);
      break;
    case 0xE0:
    case 0xE3: op.wf = v & 3; break;  // OPL2: four waveforms
    case 0xA0:
      s_.f_num = uint16_t((s_.f_num & 0x300) | v);
      ch.FrequencyChanged();
      break;
    case 0xB0:
      s_.f_num = uint16_t((s_.f_num & 0xFF) | ((v & 3) << 8));
      s_.block = (v >> 2) & 7;
      ch.FrequencyChanged();
      // Keys come after the pitch, because KeyOn derives the attack rate from ksv.
      for (HeldOperator& o : s_.op) {
        if (v & 0x20) ch.KeyOn(o);
        else ch.KeyOff(o);
      }
      break;
    case 0xC0: s_.con = v & 1; break;
    default: break;
  }
}

void HeldChannelModel::Write(int reg, int value) {
  HeldWrite& slot = s_.writes[s_.write_last];
  if (slot.reg & kPending) {  // the buffer is full: its oldest write happens now
    Apply(slot.reg & 0x1FF, slot.data);
    s_.write_cur = (s_.write_last + 1) % kHeldWriteBuffer;
    s_.write_samplecnt = slot.time;
  }
  slot.reg = uint16_t((reg & 0x1FF) | kPending);
  slot.data = uint8_t(value);
  // Writes made together are spread out: three at sample count 100, after a quiet spell, fall due
  // at 100, 102 and 104.
  uint64_t time = std::max(s_.write_lasttime + kWriteDelay, s_.write_samplecnt);
  slot.time = time;
  s_.write_lasttime = time;
  s_.write_last = (s_.write_last + 1) % kHeldWriteBuffer;
}

void HeldChannelModel::Generate() {
  Channel ch{s_};
  s_.samples[1] = Clip(s_.mixbuff[1]);  // the right side comes one sample late
  if (steady_) {
    // The same output again; only the operators' last outputs move up.
    for (HeldOperator& op : s_.op) op.prout = op.out;
  } else {
    s_.mixbuff[0] = s_.mixbuff[1] = ch.Step();
    steady_ = ch.Steady();
  }
  s_.samples[0] = Clip(s_.mixbuff[0]);
  // These counters run on even while the output repeats: the envelopes need the timer, and the
  // full emulator takes over the rest.
  if (s_.noise & 1) s_.noise ^= 0x800302;
  s_.noise >>= 1;
  if ((s_.timer & 0x3F) == 0x3F) s_.tremolopos = uint8_t((s_.tremolopos + 1) % 210);
  s_.tremolo = uint8_t((s_.tremolopos < 105 ? s_.tremolopos : 210 - s_.tremolopos) >> 4);
  if ((s_.timer & 0x3FF) == 0x3FF) s_.vibpos = (s_.vibpos + 1) & 7;
  ++s_.timer;
  ++s_.generated;
  // Due writes are applied after the sample is made. The ring is in time order, so the first slot
  // that is empty or not yet due ends the search.
  for (;;) {
    HeldWrite& w = s_.writes[s_.write_cur];
    if (w.time > s_.write_samplecnt || !(w.reg & kPending)) break;
    w.reg &= 0x1FF;
    Apply(w.reg, w.data);
    s_.write_cur = (s_.write_cur + 1) % kHeldWriteBuffer;
  }
  ++s_.write_samplecnt;
}

void HeldChannelModel::Render(short* out, int frames) {
  // The chip runs at its own rate: the resampler passes each sample on one
  // output later.
  constexpr int32_t kRatio = 1 << 10;
  for (int i = 0; i < frames; ++i) {
    // Each frame adds exactly kRatio, so samplecnt is back at 0 when the mix below is taken and
    // oldsamples passes through unchanged.
    while (s_.samplecnt >= kRatio) {
      s_.oldsamples[0] = s_.samples[0];
      s_.oldsamples[1] = s_.samples[1];
      Generate();
      s_.samplecnt -= kRatio;
    }
    for (int k = 0; k < 2; ++k)
      out[2 * i + k] = short((s_.oldsamples[k] * (kRatio - s_.samplecnt) + s_.samples[k] * s_.samplecnt) / kRatio);
    s_.samplecnt += kRatio;
  }
}

void HeldChannelChip::Write(int reg, int value) {
  if (!full_ && HeldChannelAccepts(reg, value)) {
    model_.Write(reg, value);
    return;
  }
  // The state must be copied before the refused write is passed on, so that it queues behind those
  // still waiting.
  if (!full_) full_ = MakeFmChipFrom(model_.State());
  full_->Write(reg, value);
}

void HeldChannelChip::Render(short* out, int frames) {
  if (full_) full_->Render(out, frames);
  else model_.Render(out, frames);
}

}  // namespace pc
