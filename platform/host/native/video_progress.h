// The progress of --video on a terminal: one line on standard error, written
// over as the show goes, "video: 2:15 of 10:00 written, 0:25 left".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/options.h"

namespace pc {

// The machine time the scripted keys end the show at: that of the last key
// when it is !, Esc or Q (Esc and Q then fade out); -1 when they do not.
int64_t ScriptedEnd(const std::vector<ScriptedKey>& keys);

// The line for `done_s` of show written in `wall_s`, out of `total_s` (below
// 0: not known, the time written alone).
std::string VideoProgressLine(double done_s, double total_s, double wall_s);

// Shown only when standard error is a terminal, at most twice a second.
void VideoProgressStart(int64_t end_ns);
void VideoProgressFrame(int64_t time_ns);
// Takes the line away (the show's own text follows).
void VideoProgressEnd();

}  // namespace pc
