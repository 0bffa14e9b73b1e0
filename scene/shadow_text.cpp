/*
 * Draws text twice, shadow first so the real copy covers it; colour 127 gets shadow 119.
 */
#include "scene/shadow_text.h"

#include "platform/services/bgi.h"

namespace demo {

void ShadowText(int16_t x, int16_t y, const support::Str255& text, uint8_t colour) {
  pc::SetDrawColour(uint8_t((colour & 0xF0) | ((colour & 0x0F) >> 1)));
  pc::TextAt(x, int16_t(y + 1), text);
  pc::SetDrawColour(colour);
  pc::TextAt(x, y, text);
}

}  // namespace demo
