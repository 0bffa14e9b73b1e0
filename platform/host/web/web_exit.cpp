/*
 * Shuts the machine down, then exits with the given code.
 */
#include <cstdlib>

#include "platform/host/host_exit.h"
#include "platform/machine.h"

namespace pc {

void HostExitProgram(int code) {
  MachineShutdown();
  std::exit(code);
}

}  // namespace pc
