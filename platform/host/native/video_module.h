// The video writer is a module of its own (odemo-video.so), loaded only when
// a video is recorded: FFmpeg's libraries, and the many they need in turn,
// are then the only ones a show in a window goes without. The module hands
// the program one table of the calls of video_writer.h.
#pragma once
#include <cstddef>
#include <string>

#include "platform/devices/display.h"

namespace pc {

// Raised whenever the table or what it passes changes shape.
constexpr int kVideoModuleAbi = 1;

struct VideoModule {
  int abi;
  size_t frame_bytes;  // sizeof(DisplayFrame) in the module
  bool (*start)(const std::string& path, int width, int height, std::string* error);
  bool (*active)();
  void (*set_sound)(int rate_hz, int64_t start_ns);
  void (*add_samples)(const float* samples, size_t count);
  void (*add_frame)(const DisplayFrame& frame);
  void (*end_at)(int64_t end_ns);
  void (*finish)();
};

}  // namespace pc

// The module's one exported symbol.
extern "C" const pc::VideoModule* odemo_video_module();
