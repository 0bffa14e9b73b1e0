// The scene palettes: eight 16-colour ramps in entries 0..127, their
// blue-tinted half-bright reflection in 128..255, the dark palette shown
// between scenes and the fades between them.
#pragma once
#include <cstdint>

#include "gfx/graphics_daemon.h"

namespace demo {

// Black except the white ramp 112..127 and its reflection 240..255; all
// black once the quit fade has begun.
extern gfx::PaletteTable darkPalette;
// The blend uploaded during a fade step.
extern gfx::PaletteTable fadePalette;

// Both tables black, as before the show.
void PaletteStateInit();

// MasterPalette[base + i] = round(component x i / 15) for i = 0..15.
void BuildRamp(uint16_t base, uint16_t red, uint16_t green, uint16_t blue);
// MasterPalette[128..255] from entries 0..127: half bright, pulled to blue.
void DeriveReflection();
// The first palette (fixed hues), uploaded, and darkPalette from it.
void InitPalettes();
// The palette the show starts with: the eight ramps of 16 from black to
// blue, green, cyan, red, magenta, yellow, white and white, and their
// reflection in 128..255. The data checker draws through it too.
gfx::PaletteTable StartPalette();
// Six random ramps and two white ones, with their reflection; not uploaded.
void RandomScenePalette();
// One step of the fade-in and of the fade-out, each while its counter runs.
void StepFades();

}  // namespace demo
