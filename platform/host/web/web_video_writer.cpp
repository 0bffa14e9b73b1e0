// The web and portable builds write no videos: the page records nothing to
// disk, and neither has FFmpeg.
#include "platform/output/video_writer.h"

namespace pc {

bool VideoStart(const std::string&, int, int, std::string* error) {
  *error = "this build writes no videos";
  return false;
}
bool VideoActive() { return false; }
void VideoSetSound(int, int64_t) {}
void VideoAddSamples(const float*, size_t) {}
void VideoAddFrame(const DisplayFrame&) {}
void VideoEndAt(int64_t) {}
void VideoFinish() {}

}  // namespace pc
