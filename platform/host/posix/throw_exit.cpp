/*
 * Ends the program by throwing ProgramExit, which unwinds the stack to its catcher.
 */
#include "platform/host/host_exit.h"
#include "platform/services/runtime.h"

namespace pc {

void HostExitProgram(int code) { throw ProgramExit{code}; }

}  // namespace pc
