/*
 * Supplies a null window backend, whatever the machine configuration says.
 */
#include "platform/devices/display.h"

namespace pc {

std::unique_ptr<DisplayBackend> MakeWindowBackend(const MachineConfig&) { return nullptr; }

}  // namespace pc
