// Entering the 320 x 200, 256-colour mode.
#pragma once
#include <cstdint>

#include "support/text.h"

namespace gfx {

extern int16_t DetectMode;

void GraphicsStartInit();  // DetectMode = 0
void GraphicsStart();
int16_t DetectSvga();
[[noreturn]] void GraphAbort(const support::Str255& message);

}  // namespace gfx
