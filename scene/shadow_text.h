// Text with a shadow one pixel lower, for the title screen and its progress bar.
#pragma once
#include <cstdint>

#include "support/text.h"

namespace demo {

// The shadow is in the same block of 16 colours at half the index; the
// drawing colour stays `colour` afterwards.
void ShadowText(int16_t x, int16_t y, const support::Str255& text, uint8_t colour);

}  // namespace demo
