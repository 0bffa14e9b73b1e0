// The sound output devices: Sound Blaster DSP, AdLib and PC speaker.
#pragma once
#include <cstdint>

namespace sound {

// Bit 0 Sound Blaster, bit 1 AdLib, bit 2 PC speaker; 0 no sound.
extern uint16_t DeviceFlags;

}  // namespace sound
