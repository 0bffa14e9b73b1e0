// adplug's Nuked OPL3, driven as adplug's own CNemuopl drives it (buffered
// register writes, output through its resampler), but holding the chip's
// state itself so that it can also start where the held-channel model is.
extern "C" {
#include <adplug/nukedopl.h>
}

#include "platform/devices/opl_held.h"
#include "platform/host/fm_chip.h"

namespace pc {
namespace {

class NukedFmChip : public FmChip {
 public:
  explicit NukedFmChip(int rate_hz) { OPL3_Reset(&chip_, Bit32u(rate_hz)); }
  NukedFmChip(const NukedFmChip&) = delete;  // the chip points into itself
  NukedFmChip& operator=(const NukedFmChip&) = delete;
  void Write(int reg, int value) override { OPL3_WriteRegBuffered(&chip_, Bit16u(reg), Bit8u(value)); }
  void Render(short* out, int frames) override {
    if (frames > 0) OPL3_GenerateStream(&chip_, out, Bit32u(frames));
  }
  void ContinueFrom(const HeldChipState& s);

 private:
  opl3_chip chip_;
};

void NukedFmChip::ContinueFrom(const HeldChipState& s) {
  // The registers set every field they feed; the key is set below, with
  // the envelopes it started.
  for (int reg : {0x20, 0x23, 0x40, 0x43, 0x60, 0x63, 0x80, 0x83, 0xE0, 0xE3, 0xC0, 0xA0})
    OPL3_WriteReg(&chip_, Bit16u(reg), s.regs[size_t(reg)]);
  OPL3_WriteReg(&chip_, 0xB0, Bit8u(s.regs[0xB0] & ~0x20));
  for (int i = 0; i < 2; ++i) {
    const HeldOperator& op = s.op[i];
    opl3_slot& slot = chip_.slot[i == 0 ? 0 : 3];
    slot.pg_phase = op.phase;
    slot.eg_rout = op.eg_rout;
    slot.eg_out = op.eg_out;
    slot.eg_inc = op.eg_inc;
    slot.eg_gen = op.eg_gen;
    slot.eg_rate = op.eg_rate;
    slot.key = op.key;
    slot.out = op.out;
    slot.prout = op.prout;
    slot.fbmod = 0;
  }
  chip_.timer = s.timer;
  chip_.noise = s.noise;
  chip_.tremolopos = s.tremolopos;
  chip_.tremolo = s.tremolo;
  chip_.vibpos = s.vibpos;
  chip_.mixbuff[0] = s.mixbuff[0];
  chip_.mixbuff[1] = s.mixbuff[1];
  chip_.samplecnt = s.samplecnt;
  for (int k = 0; k < 2; ++k) {
    chip_.oldsamples[k] = s.oldsamples[k];
    chip_.samples[k] = s.samples[k];
  }
  chip_.writebuf_samplecnt = s.write_samplecnt;
  chip_.writebuf_lasttime = s.write_lasttime;
  chip_.writebuf_cur = s.write_cur;
  chip_.writebuf_last = s.write_last;
  static_assert(kHeldWriteBuffer == OPL_WRITEBUF_SIZE);
  for (int i = 0; i < kHeldWriteBuffer; ++i) {
    chip_.writebuf[i].time = s.writes[size_t(i)].time;
    chip_.writebuf[i].reg = s.writes[size_t(i)].reg;
    chip_.writebuf[i].data = s.writes[size_t(i)].data;
  }
}

}  // namespace

std::unique_ptr<FmChip> MakeFmChip(int rate_hz) { return std::make_unique<NukedFmChip>(rate_hz); }

std::unique_ptr<FmChip> MakeFmChipFrom(const HeldChipState& state) {
  auto chip = std::make_unique<NukedFmChip>(kOplRateHz);
  chip->ContinueFrom(state);
  return chip;
}

}  // namespace pc
