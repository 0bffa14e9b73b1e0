#include "platform/machine.h"

#include <ctime>

#include "platform/services/bgi.h"
#include "platform/host/audio_out.h"
#include "platform/services/bios.h"
#include "platform/clock.h"
#include "platform/services/console.h"
#include "platform/devices/cpu.h"
#include "platform/host/recorder.h"
#include "platform/devices/display.h"
#include "platform/services/dos.h"
#include "platform/services/keys.h"
#include "platform/devices/memory.h"
#include "platform/devices/opl2.h"
#include "platform/devices/ports.h"
#include "platform/devices/sb_dsp.h"
#include "platform/devices/speaker.h"
#include "platform/devices/vga.h"
#include "platform/devices/xmsdriver.h"
#include "platform/host/video_writer.h"

namespace pc {
namespace {

MachineConfig g_config;
bool g_running = false;

uint32_t HostTimeOfDay() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return uint32_t(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
}

}  // namespace

bool MachineInit(const MachineConfig& config, std::string* error) {
  std::string why;
  MachineShutdown();
  g_config = config;
  // A window or a page runs the headless machine at the host's pace.
  ClockInit(config.headless ? ClockMode::Virtual : ClockMode::Paced);
  MemoryInit(config.dos_kb);
  PortsInit();
  VgaInit();
  BiosInit(config.time_of_day_s ? *config.time_of_day_s : HostTimeOfDay());
  DisplayInit(config);
  BgiInit();
  CpuInit();
  SbDspInit(config.sb_port);
  SpeakerInit();
  Opl2Init();
  DosInit();
  bool ok = DosFindFolders(config, &why);
  if (ok && !config.record_dir.empty() && !RecordingFolderUsable(config.record_dir, &why)) {
    why = "--record: " + why;
    ok = false;
  }
  if (ok && !config.video_path.empty() &&
      !VideoStart(config.video_path, config.video_width, config.video_height, &why)) {
    why = "--video: " + why;
    ok = false;
  }
  XmsDriverInit(config.xms, config.xms_kb);
  ConsoleInit();
  ScriptedKeysInit(config.keys);
  if (ok) AudioInit(config);
  g_running = true;
  if (!ok && error) *error = why;
  return ok;
}

void MachineShutdown() {
  if (!g_running) return;
  g_running = false;
  AudioShutdown();
  CpuStop();
  DisplayShutdown();
  VideoFinish();  // after the sound's last samples and the picture's end
  DosCloseAll();
  ConsoleRestore();
}

const MachineConfig& Config() { return g_config; }

bool MachineRecordingFailed() { return RecordingHasFailed(); }

}  // namespace pc
