// The command line and the setup menu: the input is the arguments, one a
// line, then after a zero byte what is typed on standard input. The
// program runs as far as they take it in a folder without data files, so
// it ends at the latest when it looks for the song. Options that write
// elsewhere or start other programs are left out.
#include <string>
#include <vector>

#include "platform/options.h"
#include "platform/services/dos.h"
#include "shell/lifecycle.h"
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t zero = text.find('\0');
  const std::string typed = zero == std::string::npos ? "" : text.substr(zero + 1);
  std::vector<std::string> args;
  size_t start = 0;
  const std::string lines = text.substr(0, zero);
  while (start <= lines.size() && args.size() < 64) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    std::string a = lines.substr(start, end - start);
    if (a.rfind("--record", 0) != 0 && a.rfind("--video", 0) != 0 && a.rfind("--data", 0) != 0)
      args.push_back(a);
    start = end + 1;
  }
  pc::ParsedCommandLine cl = pc::ParseCommandLine(args);
  if (!cl.error.empty() || cl.config.help || cl.config.version) return 0;
  cl.config.record_dir.clear();
  cl.config.video_path.clear();
  fuzz::StartMachine(cl.config);
  pc::ConsoleSetInput(typed);
  pc::SetProgramArgs(cl.program_args);
  fuzz::Survives([] { demo::RunProgram(); });
  fuzz::StopMachine();
  return 0;
}
