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
// Writes what is queued and closes the index. After a failed recording it
// removes the index and sound files, so that nothing looks complete.
void RecorderFinish();

// The folder can be recorded into (made when missing); false with why.
bool RecordingFolderUsable(const std::string& dir, std::string* error);
// A part of the recording could not be written: said once on standard error,
// and the program then ends with a non-zero code.
void RecordingFailed(const std::string& why);
bool RecordingHasFailed();

}  // namespace pc
