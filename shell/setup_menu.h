// The three setup questions on the text console: sound device, mixing rate
// and song, each answered by a key or a command-line preset.
#pragma once
#include <cstdint>

#include "support/text.h"

namespace demo {

extern uint16_t chosenRate;
extern support::Str255 chosenSongFile;

// The answers before the menu has asked: no song, the default rate.
void SetupMenuInit();

// Sets DeviceFlags, chosenRate and chosenSongFile, or ends the program
// with exit code 0 on Q.
void SetupMenu();

}  // namespace demo
