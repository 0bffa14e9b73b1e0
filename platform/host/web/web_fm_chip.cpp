#include <cstring>

#include "platform/host/fm_chip.h"

namespace pc {
namespace {

// The web build has no full FM emulator: past the held-channel model the
// chip is silent.
class SilentFmChip : public FmChip {
 public:
  void Write(int, int) override {}
  void Render(short* out, int frames) override { std::memset(out, 0, sizeof(short) * 2 * size_t(frames)); }
};

}  // namespace

std::unique_ptr<FmChip> MakeFmChip(int) { return std::make_unique<SilentFmChip>(); }
std::unique_ptr<FmChip> MakeFmChipFrom(const HeldChipState&) { return std::make_unique<SilentFmChip>(); }

}  // namespace pc
