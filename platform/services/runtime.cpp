/*
 * Keeps one 32-bit seed that all random draws share, and routes both normal and error exits
 * through HostExitProgram.
 */
#include "platform/services/runtime.h"

#include "platform/host/host_exit.h"
#include "platform/services/bios.h"
#include "platform/services/console.h"

namespace pc {
namespace {
uint32_t g_seed = 0;
}

void SetRandSeed(uint32_t seed) { g_seed = seed; }
uint32_t RandSeed() { return g_seed; }

void Randomize() {
  TimeOfDay t = GetTime();
  g_seed = (uint32_t(t.hour) << 24) | (uint32_t(t.minute) << 16) | (uint32_t(t.second) << 8) |
           t.hundredths;
}

uint32_t Random(uint32_t n) {
  // The seed advances even when n is 0. The product's high half scales it: seed 0x80000000 with n
  // 10 gives 5.
  g_seed = g_seed * 134775813u + 1u;
  return uint32_t((uint64_t(g_seed) * n) >> 32);
}

void ExitProgram(int code) { HostExitProgram(code); }

void RuntimeError(int code, const std::string& what) {
  if (InGraphicsMode()) SetTextMode();
  WriteLine("Runtime error " + std::to_string(code) + ": " + what);
  ExitProgram(code);
}

}  // namespace pc
