#include "platform/display.h"

namespace pc {
namespace {

class SdlWindow : public DisplayBackend {
 public:
  bool Open(std::string* error) override {
    *error = "no window yet";
    return false;
  }
  void Present(const DisplayFrame&) override {}
  void Pump() override {}
  void Close() override {}
};

}  // namespace

std::unique_ptr<DisplayBackend> MakeWindowBackend(const MachineConfig&) {
  return std::make_unique<SdlWindow>();
}

}  // namespace pc
