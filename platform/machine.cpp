#include "platform/machine.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "platform/services/bgi.h"
#include "platform/output/audio_out.h"
#include "platform/output/display_outputs.h"
#include "platform/services/bios.h"
#include "platform/clock.h"
#include "platform/services/console.h"
#include "platform/devices/cpu.h"
#include "platform/host/pacer.h"
#include "platform/output/recorder.h"
#include "platform/devices/display.h"
#include "platform/services/dos.h"
#include "platform/services/keys.h"
#include "platform/services/runtime.h"
#include "platform/devices/memory.h"
#include "platform/devices/opl2.h"
#include "platform/devices/ports.h"
#include "platform/devices/sb_dsp.h"
#include "platform/devices/speaker.h"
#include "platform/devices/vga.h"
#include "platform/devices/xmsdriver.h"
#include "platform/output/video_writer.h"

namespace pc {
namespace {

MachineConfig g_config;
bool g_running = false;
bool g_started = false;  // MachineInit had all it asked for: the run's keys are kept

std::string ToHex(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%X", unsigned(v));
  return b;
}

// --record's keys.txt and --save-keys: the run's keys (RunKeysText).
void SaveKeys(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    RecordingFailed("cannot write " + path);
    return;
  }
  const std::string text = RunKeysText(std::filesystem::path(path).filename().string());
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
    RecordingFailed("cannot write " + path);
}

// Seconds as --start reads them, without trailing zeros: 12.5, 300.
std::string SecondsText(int64_t ns) {
  char b[32];
  std::snprintf(b, sizeof b, "%lld.%09lld", static_cast<long long>(ns / kNsPerSecond),
                static_cast<long long>(ns % kNsPerSecond));
  std::string s = b;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

uint32_t HostTimeOfDay() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return uint32_t(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
}

}  // namespace

std::string RunKeysText(const std::string& file_name) {
  const uint32_t t = BiosStartTimeOfDay();
  std::string replay = "odemo --headless";
  char time[32];
  std::snprintf(time, sizeof time, "%02u:%02u:%02u", t / 3600, t / 60 % 60, t % 60);
  replay += std::string(" --time ") + time;
  const MachineConfig& c = g_config;
  if (c.sb_port != MachineConfig().sb_port)
    replay += c.sb_port < 0 ? " --sb-port none" : " --sb-port " + ToHex(c.sb_port);
  if (c.dos_kb != MachineConfig().dos_kb) replay += " --dos-kb " + std::to_string(c.dos_kb);
  if (c.xms_kb != MachineConfig().xms_kb) replay += " --xms-kb " + std::to_string(c.xms_kb);
  if (!c.xms) replay += " --no-xms";
  if (c.start_ns > 0) replay += " --start " + SecondsText(c.start_ns);
  // Appended in two steps: " " + ParamStr(i) made GCC 12 warn (-Wrestrict) at -O3.
  for (int i = 1; i <= ParamCount(); ++i) {
    replay += ' ';
    replay += ParamStr(i);
  }
  replay += " --keys @" + file_name;
  return "# The keys of a run, at their machine times. It goes again as\n# " + replay + "\n" +
         FormatKeySpec(DeliveredKeys());
}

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
  ConnectDisplayOutputs();
  DisplayInit(config);
  BgiInit();
  CpuInit();
  SbDspInit(config.sb_port);
  SpeakerInit();
  Opl2Init();
  DosInit();
  DosNewRun(config.keys_replayed);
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
  ScriptedKeysInit(config.keys, config.keys_replayed);
  if (ok) AudioInit(config);
  // A window or a page runs to its start silently, at full speed; headless,
  // only the recordings wait for it.
  const int64_t seek_to = config.seek_ns >= 0 ? config.seek_ns : config.start_ns;
  if (ok && seek_to > 0 && !config.headless) HostSeekTo(seek_to);
  g_running = true;
  g_started = ok;
  if (!ok && error) *error = why;
  return ok;
}

void MachineShutdown(bool keep_window) {
  if (!g_running) return;
  g_running = false;
  if (g_started && !g_config.save_keys_path.empty()) SaveKeys(g_config.save_keys_path);
  AudioShutdown();
  CpuStop();
  DisplayShutdown(keep_window);
  VideoFinish();  // after the sound's last samples and the picture's end
  // A recording that failed leaves nothing that would pass for a whole one.
  if (g_started && !g_config.record_dir.empty() && !RecordingHasFailed())
    SaveKeys((std::filesystem::path(g_config.record_dir) / "keys.txt").string());
  DosCloseAll();
  ConsoleRestore();
}

const MachineConfig& Config() { return g_config; }

namespace {

// The run again from power-on to the time gone back to, its keys replayed
// until a key is typed.
void GoneBackTo(MachineConfig* config, int64_t to_ns) {
  config->seek_ns = to_ns;
  config->keys_replayed = true;
}

}  // namespace

int MachineRun(MachineConfig config, const std::vector<std::string>& program_args, void (*program)()) {
  int code = 0;
  // The page starts the program again for a seek back, with the run's keys
  // and time of day as options.
  if (const int64_t to = HostRewoundTo(); to >= 0) GoneBackTo(&config, to);
  for (;;) {
    try {
      std::string error;
      if (!MachineInit(config, &error)) {
        MachineShutdown();
        std::fprintf(stderr, "odemo: %s\n", error.c_str());
        return 2;
      }
      SetProgramArgs(program_args);
      program();
    } catch (const ProgramExit& e) {
      code = e.code;
    } catch (const ProgramRewind& r) {
      // The same machine from power-on, with the run's keys (the time of day
      // it had), to the time gone back to.
      config.keys = AllKeys();
      config.time_of_day_s = BiosStartTimeOfDay();
      GoneBackTo(&config, r.start_ns);
      MachineShutdown(true);
      continue;
    }
    break;
  }
  // A file the program could not open: it names the file, this says why.
  const std::string open_failure = DosOpenFailure();
  MachineShutdown();
  if (code != 0 && !open_failure.empty()) std::fprintf(stderr, "odemo: %s\n", open_failure.c_str());
  // A show whose recording failed did not do what it was asked.
  if (code == 0 && MachineRecordingFailed()) code = 1;
  return code;
}

bool MachineRecordingFailed() { return RecordingHasFailed(); }

}  // namespace pc
