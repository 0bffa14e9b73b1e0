// How the program ends (ExitProgram). Natively by throwing ProgramExit, so
// that main and the tests unwind and MachineShutdown restores the host. The
// web build leaves C++ exceptions out (they would route calls through
// JavaScript and cost the page a good share of its time): there the machine
// is taken down and the program ends at once.
#pragma once

namespace pc {

[[noreturn]] void HostExitProgram(int code);

}  // namespace pc
