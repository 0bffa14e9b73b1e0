// The web page's text screen (drawn by web/page.js like the console: 80
// columns, the 16 text colours, in the program's own font, each glyph row
// twice: 8 x 16 cells, scaled pixel by pixel). Keys reach the console as
// the window's do (PageTakeKeys).
#include <emscripten.h>

#include <algorithm>
#include <array>

#include "platform/host/page/page_host.h"
#include "platform/host/terminal.h"
#include "platform/services/font8x8.h"

namespace pc {
namespace {

EM_JS(void, page_text_write, (const char* text, int length), {
  Module.odemoPage.write(UTF8ToString(text, length));
});
EM_JS(void, page_text_colour, (int colour), { Module.odemoPage.colour(colour); });
// The font's 256 glyphs, 8 bytes each (rows top to bottom, bit 7 leftmost).
EM_JS(void, page_text_font, (const uint8_t* glyphs), {
  Module.odemoPage.font(HEAPU8.slice(glyphs, glyphs + 256 * 8));
});

}  // namespace

void TerminalOpen() {
  std::array<uint8_t, 256 * 8> glyphs;
  for (int ch = 0; ch < 256; ++ch) {
    const Glyph8x8& g = Font8x8Glyph(uint8_t(ch));
    std::copy(g.begin(), g.end(), glyphs.begin() + ch * 8);
  }
  page_text_font(glyphs.data());
}
void TerminalRestore() {}
void TerminalWrite(const std::string& text) { page_text_write(text.data(), int(text.size())); }
void TerminalSetColour(uint8_t colour) { page_text_colour(colour); }

// The page's keys reach the program through its own window.
bool TerminalTyped() { return false; }

int TerminalRead(uint8_t*, int timeout_ms) {
  // The page's keys come in while the program sleeps.
  if (timeout_ms > 0) PageSleep(std::min(timeout_ms, 10));
  return 0;
}

int TerminalTakeInterrupt() { return 0; }

}  // namespace pc
