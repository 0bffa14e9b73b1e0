// --video FILE: the show as a video with its sound, through FFmpeg's
// libraries: FILE.mp4 with H.264 and AAC, FILE.webm with VP9 and Opus. Every
// distinct frame the display takes is one video frame at its own machine
// time (the times vary, as the show's do); the sound is what the speakers
// get (heard.wav's samples), from the first frame to the display's end. The
// picture fills the largest 4:3 area of the video, its pixels scaled sharp.
// Encoding runs on a thread of its own.
#pragma once
#include <cstddef>
#include <string>

#include "platform/devices/display.h"

namespace pc {

// Opens the file and its encoders; false with a reason (an unknown kind of
// file, an encoder this FFmpeg lacks, a file that cannot be written).
bool VideoStart(const std::string& path, int width, int height, std::string* error);
bool VideoActive();
// The speakers' samples come at `rate_hz`, the first at machine time `start_ns`.
void VideoSetSound(int rate_hz, int64_t start_ns);
void VideoAddSamples(const float* samples, size_t count);
void VideoAddFrame(const DisplayFrame& frame);
// The picture ends at machine time `end_ns` (the display closed).
void VideoEndAt(int64_t end_ns);
// Encodes what is queued and completes the file; says on standard error how
// much show it holds and how fast it was made.
void VideoFinish();

}  // namespace pc
