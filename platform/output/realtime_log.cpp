/*
 * Writes the state of a run as text: the clocks and the pacer first, then, where a device was
 * open, its rate, the sound's and picture's delays, the queue's fill and the losses. The pacer's
 * totals and the queue's state are each copied once and many lines are printed from the copy, so
 * those lines agree with each other. The clocks, the pacer's lead and the host audio counters are
 * read as their lines are written.
 */
#include "platform/output/realtime_log.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/clock.h"
#include "platform/devices/cpu.h"
#include "platform/devices/display.h"
#include "platform/devices/opl2.h"
#include "platform/host/host_audio.h"
#include "platform/host/host_clock.h"
#include "platform/host/pacer.h"
#include "platform/output/sound_queue.h"
#include "platform/services/bios.h"

namespace pc {

void WriteRealTimeLog(const std::string& dir, const RealTimeLogInput& a) {
  std::string path = (std::filesystem::path(dir) / "realtime.txt").string();
  std::FILE* log = std::fopen(path.c_str(), "w");
  // Without a file the log is left out silently; RecordingFailed is not called, so this does not
  // fail the recording.
  if (!log) return;
  const PaceStats ps = HostPaceStats();
  // The host's time since the machine's began, with what was skipped.
  std::fprintf(log, "machine time: %.6f s\nhost time: %.6f s\n", double(Now()) / 1e9,
               double(HostNow() + ps.skipped_ns) / 1e9);
  std::fprintf(log, "timer ticks: %llu\nBIOS ticks: %u\n", static_cast<unsigned long long>(TicksRun()),
               TickCount() - a.bios_ticks_at_start);
  std::fprintf(log, "AdLib held level: %.6f\n", Opl2HeldLevel());
  std::fprintf(log, "sleeps: %llu\nlatest wake: %.3f ms\nfurthest behind: %.3f ms\n"
               "stalls: %llu, %.3f s skipped\npaused: %.3f s\nseeks: %llu, the longest %.3f s\nmean lead: %.3f ms\n",
               static_cast<unsigned long long>(ps.sleeps), double(ps.max_late_ns) / 1e6,
               double(ps.max_behind_ns) / 1e6, static_cast<unsigned long long>(ps.rebases),
               double(ps.skipped_ns) / 1e9, double(ps.paused_ns) / 1e9, static_cast<unsigned long long>(ps.seeks),
               double(ps.seek_ns) / 1e9, double(HostPaceLeadNs()) / 1e6);
  // What follows needs a device: a.out_rate, for one, divides the step totals below.
  if (!a.device) {
    std::fprintf(log, "no sound device\n");
    std::fclose(log);
    return;
  }
  const DeviceState d = QueueDeviceState();
  double seconds = double(HostSteadyNs() - d.first_host) / 1e9;
  std::fprintf(log, "device rate: %d Hz, buffer %d frames\n", a.out_rate, d.buffer_frames);
  std::fprintf(log, "callbacks: %llu, frames: %llu in %.3f s\n",
               static_cast<unsigned long long>(d.callbacks),
               static_cast<unsigned long long>(d.frames), seconds);
  // The line's rate stays 0 until it has 8 callbacks over at least a second, so a short run prints
  // 0.0 first.
  std::fprintf(log, "device frames per second: %.1f over the run, %.1f over the latest second (read at %s)\n",
               d.line.measured, d.measured_rate, d.line.off_nominal ? "the measured rate" : "the nominal rate");
  // The line's ratio times the factor ControlFill returns: ratio 1, trim 0.0001 and correction
  // 0.0003 print 1.000400, +0.0100 % and +0.0300 %.
  std::fprintf(log, "input samples per device frame: %.6f (trim %+.4f %%, correction %+.4f %%)\n",
               d.line.ratio * (1 + d.control.trim) * (1 + d.control.correction), 100 * d.control.trim,
               100 * d.control.correction);
  if (d.delay_count > 0) {
    // Where the latency is known (the server's word, or an estimate): the
    // sound's delay, and the picture's against it (frames are shown their
    // delay late, give or take how late their wake came; the delay is less
    // the machine's lead on the host, which the sound's includes).
    const double sound_ms = 1e3 * d.delay_sum / double(d.delay_count);
    std::fprintf(log, "sound heard: %.1f ms after the machine made it (queue and server, %s)\n", sound_ms,
                 HostAudioLatencyFrom().c_str());
    const HeldFrameStats held = DisplayHeldFrameStats();
    // With a delay of 60 ms, a mean offset of 2 ms, a lead of 5 ms and sound at 64 ms, the picture
    // is 60 + 2 + 5 - 64 = 3 ms late; a negative figure puts it ahead of its sound.
    if (held.shown > 0)
      std::fprintf(log, "picture after its sound: %.1f ms\n",
                   (held.delay_sum_ns + held.offset_sum_ns) / double(held.shown) / 1e6 +
                       double(HostPaceLeadNs()) / 1e6 - sound_ms);
  }
  // Asked for again outside the block above, since held frames are reported even where the sound's
  // latency is unknown.
  const HeldFrameStats held = DisplayHeldFrameStats();
  if (held.shown > 0)
    std::fprintf(log, "frames held: delay %.1f ms, shown %llu, skipped %llu, "
                      "offset mean %.1f ms, earliest %.1f ms, latest %.1f ms\n",
                 double(held.delay_ns) / 1e6, static_cast<unsigned long long>(held.shown),
                 static_cast<unsigned long long>(held.skipped),
                 held.offset_sum_ns / double(held.shown) / 1e6,
                 double(held.earliest_ns) / 1e6, double(held.latest_ns) / 1e6);
  // A least left of 0 can mean a queue read empty or no finite value noted yet.
  std::fprintf(log, "queue fill: target %.0f, kept at %.0f, mean %.0f samples; the least left after a read %.0f\n",
               d.target, d.kept, d.fill_count ? d.fill_sum / double(d.fill_count) : 0.0,
               std::isfinite(d.lowest_left) ? d.lowest_left : 0.0);
  // Samples to milliseconds at the output rate: 480 dropped at 48000 Hz print 10.0 ms.
  std::fprintf(log, "fill steps taken back: %llu, %.1f ms dropped, %.1f ms repeated\n",
               static_cast<unsigned long long>(d.steps), 1e3 * double(d.step_dropped) / a.out_rate,
               1e3 * double(d.step_repeated) / a.out_rate);
  // Read once, so that the total below is the sum of the two parts printed beside it.
  const uint64_t server_underruns = HostAudioUnderflows();
  // A negative session means the latest loss is still open: 3 losses then print as back 2 times.
  std::fprintf(log, "sound server lost: %d times, back %d times\n", HostAudioLosses(),
               HostAudioSession() < 0 ? HostAudioLosses() - 1 : HostAudioLosses());
  std::fprintf(log, "underruns: %llu (the queue's %llu, the server's %llu)\ndropped: %llu\n",
               static_cast<unsigned long long>(d.underruns + server_underruns),
               static_cast<unsigned long long>(d.underruns), static_cast<unsigned long long>(server_underruns),
               static_cast<unsigned long long>(d.drops));
  std::fclose(log);
}

}  // namespace pc
