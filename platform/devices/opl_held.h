// The AdLib's sound while only channel 0 plays and its envelopes hold their
// level: the case of the 6-bit output, whose set-up leaves channel 0 holding
// one value and whose ticks only rewrite operator 0's total level.
//
// `HeldChannelChip` works out that case on its own, sample for sample as the
// full emulator (Nuked OPL3, run at the chip's own rate through adplug's
// write buffer and resampler) puts it out, at a few nanoseconds a sample. The
// first write that leaves the case (another channel, tremolo, vibrato,
// feedback, rhythm) hands the chip over to the full emulator, set to the
// same state, which then plays on.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "platform/devices/opl2.h"
#include "platform/host/fm_chip.h"

namespace pc {

// One operator's register fields and its running state.
struct HeldOperator {
  uint8_t mult = 0, tl = 0, ksl = 0, ar = 0, dr = 0, sl = 0, rr = 0, wf = 0;
  bool sustained = false, ksr = false;
  uint32_t phase = 0;  // phase accumulator
  int16_t eg_rout = 0x1FF, eg_out = 0x1FF;
  uint8_t eg_inc = 0, eg_gen = 0, eg_rate = 0, eg_ksl = 0, key = 0;
  int16_t out = 0, prout = 0;
};

// A register write waiting in the emulator's write buffer.
struct HeldWrite {
  uint64_t time = 0;
  uint16_t reg = 0;  // 0x200 set while waiting
  uint8_t data = 0;
};
constexpr int kHeldWriteBuffer = 1024;

// Everything the full emulator needs to go on where the model is.
struct HeldChipState {
  std::array<uint8_t, 256> regs{};  // register values that have taken effect
  HeldOperator op[2];               // operator 0 (slot 0) and 1 (slot 3)
  uint16_t f_num = 0;
  uint8_t block = 0, ksv = 0, con = 0;
  uint64_t generated = 0;  // chip samples made since reset
  uint16_t timer = 0;
  uint32_t noise = 0x306600;
  uint8_t tremolopos = 0, tremolo = 0, vibpos = 0;
  int32_t mixbuff[2] = {0, 0};
  int32_t samplecnt = 0;  // the resampler's
  int16_t oldsamples[2] = {0, 0}, samples[2] = {0, 0};
  uint64_t write_samplecnt = 0, write_lasttime = 0;
  uint32_t write_cur = 0, write_last = 0;
  std::array<HeldWrite, kHeldWriteBuffer> writes{};
};

// Whether a register write keeps the chip in the held-channel case.
bool HeldChannelAccepts(int reg, int value);

// The model alone (tests compare it with the full emulator).
class HeldChannelModel {
 public:
  // Buffered, as the emulator takes a register write.
  void Write(int reg, int value);
  // `frames` stereo pairs at the chip's rate.
  void Render(short* out, int frames);
  const HeldChipState& State() const { return s_; }

 private:
  void Generate();
  void Apply(uint16_t reg, uint8_t value);
  HeldChipState s_;
  bool steady_ = false;  // the last step's output repeats until a write
};

// The FM chip with the model in front: the full emulator only from the
// first write the model does not take.
class HeldChannelChip : public FmChip {
 public:
  void Write(int reg, int value) override;
  void Render(short* out, int frames) override;
  bool Full() const { return full_ != nullptr; }

 private:
  HeldChannelModel model_;
  std::unique_ptr<FmChip> full_;
};

}  // namespace pc
