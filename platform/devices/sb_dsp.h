// A Sound Blaster DSP at a base port: the reset handshake (1 then 0 to +06h,
// AAh to read at +0Ah), the status bits of +0Ch (bit 7 write busy: never
// busy here) and +0Eh (bit 7 data available), command 10h (direct 8-bit
// output), D1h / D3h (speaker on / off) and E1h (version). The DAC holds the
// last value written to it.
#pragma once
#include <cstdint>

namespace pc {

// Maps the card's 16 ports at base_port; a negative base means no card.
void SbDspInit(int base_port);
int SbDspBasePort();

// The DAC's last value and whether the speaker is on.
uint8_t SbDspDac();
bool SbDspSpeaker();
// The level the card puts out, -1..1 (0 while its speaker is off).
float SbDspLevel();

}  // namespace pc
