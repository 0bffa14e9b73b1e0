#include "platform/machine.h"

#include <ctime>

#include "platform/bgi.h"
#include "platform/audio_out.h"
#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/display.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "platform/memory.h"
#include "platform/opl2.h"
#include "platform/ports.h"
#include "platform/sb_dsp.h"
#include "platform/speaker.h"
#include "platform/vga.h"
#include "platform/xmsdriver.h"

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

void MachineInit(const MachineConfig& config) {
  MachineShutdown();
  g_config = config;
  ClockInit(config.headless ? ClockMode::Virtual : ClockMode::Real);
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
  XmsDriverInit(config.xms, config.xms_kb);
  ConsoleInit();
  ScriptedKeysInit(config.keys);
  AudioInit(config);
  CpuStartTicks();
  g_running = true;
}

void MachineShutdown() {
  if (!g_running) return;
  g_running = false;
  AudioShutdown();
  CpuStop();
  DisplayShutdown();
  DosCloseAll();
  ConsoleRestore();
}

const MachineConfig& Config() { return g_config; }

}  // namespace pc
