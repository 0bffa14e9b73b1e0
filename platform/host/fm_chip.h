// The FM chip's sound, as the host can make it: natively adplug's Nuked OPL3
// emulator. The web build has no adplug: there the AdLib plays on the
// held-channel model (platform/devices/opl_held.h) alone, and a chip that
// leaves that case goes silent.
#pragma once
#include <memory>

namespace pc {

class FmChip {
 public:
  virtual ~FmChip() = default;
  virtual void Write(int reg, int value) = 0;
  // Renders `frames` stereo pairs of 16-bit samples into out.
  virtual void Render(short* out, int frames) = 0;
};

std::unique_ptr<FmChip> MakeFmChip(int rate_hz);

// The full chip at the chip's own rate, going on from where the held-channel
// model (platform/devices/opl_held.h) is.
struct HeldChipState;
std::unique_ptr<FmChip> MakeFmChipFrom(const HeldChipState& state);

}  // namespace pc
