// The host's terminal under the text console. Natively the process's
// standard streams: single keys without Enter or echo when standard input is
// a terminal, the 16 text colours as ANSI colours when standard output is one
// (and NO_COLOR is not set), restored on every way out. In the web page, its
// text screen and the page's keys.
#pragma once
#include <cstdint>
#include <string>

namespace pc {

void TerminalOpen();
void TerminalRestore();  // as found (also from signals)
void TerminalWrite(const std::string& text);
// Shows what follows in DOS text colour `colour` (0..15), where it can.
void TerminalSetColour(uint8_t colour);
// Someone types at a terminal on standard input.
bool TerminalTyped();
// One byte of input within timeout_ms: 1 read, 0 none came, -1 end of input.
int TerminalRead(uint8_t* ch, int timeout_ms);
// Ctrl+C or a termination signal that came since the last call: its number,
// or 0.
int TerminalTakeInterrupt();

}  // namespace pc
