// The web page's text screen (drawn by web/page.js like the console: 80
// columns, the 16 text colours). Keys reach the console as the window's do
// (PageTakeKeys).
#include <emscripten.h>

#include <algorithm>

#include "platform/host/page_host.h"
#include "platform/host/terminal.h"

namespace pc {
namespace {

EM_JS(void, page_text_write, (const char* text, int length), {
  Module.odemoPage.write(UTF8ToString(text, length));
});
EM_JS(void, page_text_colour, (int colour), { Module.odemoPage.colour(colour); });

}  // namespace

void TerminalOpen() {}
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
