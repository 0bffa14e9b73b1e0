// --record DIR: every distinct frame the display shows, as DIR/frame-NNNNNN.png
// (a palette picture), and DIR/frames.txt with one line "<file> <machine time in
// ms>" per frame. The pictures are written on a thread of their own.
#pragma once
#include <string>

#include "platform/devices/display.h"

namespace pc {

// Creates DIR when missing and starts an empty index.
bool RecorderStart(const std::string& dir, std::string* error);
bool RecorderActive();
void RecorderAddFrame(const DisplayFrame& frame);
// Writes what is queued and closes the index.
void RecorderFinish();

}  // namespace pc
