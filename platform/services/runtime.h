// The run-time library: the program's one random generator, its exit and
// run-time errors.
#pragma once
#include <cstdint>
#include <string>

namespace pc {

// Random(n): uniform 0 .. n-1 (0 when n is 0). A 32-bit linear congruential
// generator; Randomize seeds it from the time of day.
void Randomize();
void SetRandSeed(uint32_t seed);
uint32_t RandSeed();
uint32_t Random(uint32_t n);

// Ends the program with an exit code. Natively thrown as ProgramExit so that
// main and the tests can unwind; MachineShutdown then restores the host
// (platform/host/host_exit.h).
struct ProgramExit { int code; };
// A window's seek back: the machine starts again from power-on with the
// run's keys and seeks to start_ns (main runs the program again).
struct ProgramRewind { int64_t start_ns; };
[[noreturn]] void ExitProgram(int code);

// A run-time error stop: "Runtime error N: what", exit code N.
[[noreturn]] void RuntimeError(int code, const std::string& what);

}  // namespace pc
