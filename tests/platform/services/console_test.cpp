// The console's signal handlers: the terminal is given back on a crash, and
// the crash goes on to the handler that was there before (a debugger's or a
// sanitizer's), with the fault's own details.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/services/console.h"

namespace {

void ExitWith42(int) { _exit(42); }

void FaultOnAGuardPage() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile char*>(page) = 1;
}

TEST(ConsoleSignals, ACrashReachesTheHandlerThatWasThereBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        signal(SIGSEGV, ExitWith42);
        pc::ConsoleInit();
        pc::ConsoleInit();  // a second start-up keeps the first one's chain
        FaultOnAGuardPage();
      },
      testing::ExitedWithCode(42), "");
  for (int sig : {SIGABRT, SIGBUS, SIGFPE, SIGSEGV}) {
    EXPECT_EXIT(
        {
          signal(sig, ExitWith42);
          pc::ConsoleInit();
          raise(sig);
        },
        testing::ExitedWithCode(42), "")
        << sig;
  }
}

}  // namespace
