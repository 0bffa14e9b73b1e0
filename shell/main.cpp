// odemo: start the virtual PC, run the demo on it, and take it down again.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/services/dos.h"
#include "platform/machine.h"
#include "platform/options.h"
#include "platform/services/runtime.h"
#include "platform/settings_file.h"
#include "scene/frame_cache_file.h"
#include "shell/lifecycle.h"

namespace {

// Covers only the demo's own switches and keys, with ranges and defaults as plain text that must
// be kept in step with the code.
const char kUsage[] =
    "Usage: odemo [switches] [--options]\n"
    "\n"
    "Orvanta#3 - Amberfold: a flowing picture with its reflection, a flock of\n"
    "sprites and a four-voice song mixed in software.\n"
    "\n"
    "Switches of the demo (also with '-', letters in any case):\n"
    "  /F<n>   number of sprites, 0 to 32 (default 4)\n"
    "  /R      low resolution (every second row drawn twice)\n"
    "  /L      drifter drawn behind the sprites\n"
    "  /N      show the header line\n"
    "  /S      two-pixel sampling\n"
    "  /D<c>   answer of the sound-device question (0 none, 1 Sound Blaster,\n"
    "          2 AdLib, 3 PC speaker, Q quit)\n"
    "  /M<c>   answer of the mixing-rate question (0..7)\n"
    "  /P<c>   answer of the song question (1 or 2)\n"
    "\n"
    "Keys during the show: Space new scene, Esc or Q fade out and quit, ! quit at\n"
    "once, B overlay, C sprite kinds, F wing sync, I drifter, L drifter order,\n"
    "R resolution, S sampling, T header, [ and ] fewer or more sprites,\n"
    "Scroll Lock unpaced.\n"
    "\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> settings;
  std::string settings_error;
  // Read before the command line is parsed, so an unreadable settings file ends the run with code
  // 2 even when the arguments ask only for help.
  if (!pc::ReadSettingsFile(pc::SettingsFilePath(), &settings, &settings_error)) {
    std::fprintf(stderr, "odemo: %s\n", settings_error.c_str());
    return 2;
  }
  // Settings and arguments are parsed as one list, so a mistake in either is reported the same
  // way.
  pc::ParsedCommandLine cl = pc::ParseCommandLine(pc::WithSettings(settings, args));
  if (!cl.error.empty()) {
    std::fprintf(stderr, "odemo: %s\n", cl.error.c_str());
    return 2;
  }
  // Help and version return before MachineRun, so neither starts the virtual PC; help wins when
  // both are given.
  if (cl.config.help) {
    std::fputs(kUsage, stdout);
    std::fputs(pc::PlatformOptionsHelp().c_str(), stdout);
    return 0;
  }
  if (cl.config.version) {
    std::printf("odemo %s\n", pc::PlatformVersion().c_str());
    return 0;
  }
  // Set after parsing, so these names replace anything the parser left in the two fields.
  cl.config.data_marker = "AMBER.IMG";
  cl.config.cache_files = {demo::kFrameCacheName, demo::kFrameCacheTempName};
  // The demo runs inside this call, and its result becomes the exit code of the process.
  return pc::MachineRun(cl.config, cl.program_args, &demo::RunProgram);
}
