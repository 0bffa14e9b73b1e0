/*
 * Keeps a single status line on standard error up to date while video frames arrive.
 * VideoProgressStart resets the shared state and must come first, since it alone turns output on;
 * VideoProgressFrame measures show time from the first frame it sees, and VideoProgressEnd erases
 * the line.
 */
#include "platform/host/native/video_progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace pc {
namespace {

struct ProgressState {
  bool on = false;
  bool shown = false;  // a line is on the terminal
  int64_t end_ns = -1;
  int64_t first_ns = -1;
  std::chrono::steady_clock::time_point started, last;
};

ProgressState& P() {
  static ProgressState state;
  return state;
}

std::string Clock(double s) {
  const long t = long(s + 0.5);
  char buf[32];
  if (t >= 3600) std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
  else std::snprintf(buf, sizeof buf, "%ld:%02ld", t / 60, t % 60);
  return buf;
}

}  // namespace

int64_t ScriptedEnd(const std::vector<ScriptedKey>& keys) {
  if (keys.empty()) return -1;
  const uint16_t c = keys.back().code;
  // 27 is Esc. Only the last key counts, so a q earlier in the script gives no end time.
  return c == '!' || c == 27 || c == 'q' || c == 'Q' ? keys.back().time_ns : -1;
}

std::string VideoProgressLine(double done_s, double total_s, double wall_s) {
  if (total_s <= 0) return "video: " + Clock(done_s) + " of show written";
  if (done_s > total_s) done_s = total_s;  // the fade after the last key
  std::string line = "video: " + Clock(done_s) + " of " + Clock(total_s) + " written";
  // Assumes the rest goes at the average speed so far: 120 s of 600 written in 30 s leaves 30 *
  // 480 / 120 = 120 s, "2:00 left". At zero done the division has no meaning, so no estimate is
  // added.
  if (done_s > 0) line += ", " + Clock(wall_s * (total_s - done_s) / done_s) + " left";
  return line;
}

void VideoProgressStart(int64_t end_ns) {
  ProgressState& p = P();
  p = ProgressState{};
  p.on = isatty(2) == 1;
  p.end_ns = end_ns;
  p.started = p.last = std::chrono::steady_clock::now();
}

void VideoProgressFrame(int64_t time_ns) {
  ProgressState& p = P();
  if (!p.on) return;
  if (p.first_ns < 0) p.first_ns = time_ns;
  const auto now = std::chrono::steady_clock::now();
  if (now - p.last < std::chrono::milliseconds(500)) return;
  p.last = now;
  const double total_s = p.end_ns > p.first_ns ? double(p.end_ns - p.first_ns) / 1e9 : -1;
  const std::string line = VideoProgressLine(double(time_ns - p.first_ns) / 1e9, total_s,
                                             std::chrono::duration<double>(now - p.started).count());
  // The carriage return goes back to the line's start, and the escape clears what a longer line
  // left behind.
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
  p.shown = true;
}

void VideoProgressEnd() {
  ProgressState& p = P();
  if (p.shown) std::fputs("\r\033[K", stderr);
  p.on = p.shown = false;
}

}  // namespace pc
