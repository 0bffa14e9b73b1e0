// One frame of the scene: the mapped view and its reflection, the drifter
// and the sprites, put on the display after a vertical retrace, and the
// header line when it is due.
#pragma once
#include <cstdint>

#include "support/text.h"

namespace demo {

// infoHidden as it was at the end of the previous frame.
extern bool lastInfoHidden;

// No frame drawn yet.
void SceneFrameInit();

// textureShift is added to every table entry; tableColumn (0..40) is the
// first table column shown.
void DrawSceneFrame(int16_t textureShift, int16_t tableColumn);

// Waits for the next vertical retrace to begin and end.
void WaitForRetraceEnd();

// The header's memory line: free conventional and extended memory in bytes,
// cut to 40 characters.
support::Str255 HeaderMemoryLine();

}  // namespace demo
