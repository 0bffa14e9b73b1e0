/*
 * Adapts AdPlug's CNemuopl to the FmChip interface: the constructor initialises the chip at the
 * requested rate, then register writes and rendering are forwarded to it.
 */
#include <adplug/nemuopl.h>

#include "platform/host/fm_chip.h"

namespace pc {
namespace {

class AdplugFmChip : public FmChip {
 public:
  explicit AdplugFmChip(int rate_hz) : chip_(rate_hz) { chip_.init(); }
  void Write(int reg, int value) override { chip_.write(reg, value); }
  void Render(short* out, int frames) override { chip_.update(out, frames); }

 private:
  CNemuopl chip_;
};

}  // namespace

std::unique_ptr<FmChip> MakeFmChip(int rate_hz) { return std::make_unique<AdplugFmChip>(rate_hz); }

}  // namespace pc
