// The display's frames to the recorder (--record) and the video (--video),
// and a window's frames held back until their sound is heard: the display's
// hooks (platform/devices/display.h), set once at machine setup.
#pragma once

namespace pc {

void ConnectDisplayOutputs();

}  // namespace pc
