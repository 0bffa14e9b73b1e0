#include "sound/devices.h"

namespace sound {

uint16_t DeviceFlags = 1;

}  // namespace sound
