#include "platform/output/display_outputs.h"

#include <cstdio>
#include <string>

#include "platform/devices/display.h"
#include "platform/host/pacer.h"
#include "platform/output/audio_out.h"
#include "platform/output/recorder.h"
#include "platform/output/video_writer.h"

namespace pc {
namespace {

void StartRecorder(const MachineConfig& config) {
  if (config.record_dir.empty()) return;
  std::string why;
  if (!RecorderStart(config.record_dir, &why)) std::fprintf(stderr, "odemo: %s\n", why.c_str());
}

void TakeFrame(const DisplayFrame& frame) {
  RecorderAddFrame(frame);
  VideoAddFrame(frame);
}

// The sound is heard its delay after the machine makes it, less how far the
// machine runs ahead of the host.
int64_t SoundHeardAfterNs() { return AudioDelayNs() - HostPaceLeadNs(); }

}  // namespace

void ConnectDisplayOutputs() {
  DisplayHooks hooks;
  hooks.first_open = &StartRecorder;
  hooks.frame = &TakeFrame;
  hooks.closed = &VideoEndAt;
  hooks.finished = &RecorderFinish;
  hooks.hold_ns = &SoundHeardAfterNs;
  SetDisplayHooks(hooks);
}

}  // namespace pc
