// The device's reader of the sound queue: between queued samples a
// four-point cubic, so that a ratio a fraction of a per cent off 1 (the
// rate control's) neither clicks nor dulls the sound.
#pragma once

namespace pc {

// `frames` samples read from `queue` at `ratio` queued samples a frame, the
// first at position `pos` (at least 1), into `out`. Answers the position
// after the last frame.
double ReadQueueAtRatio(const float* queue, double pos, double ratio, float* out, int frames);

}  // namespace pc
