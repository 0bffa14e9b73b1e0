#include "support/fatal.h"

#include "platform/console.h"
#include "platform/runtime.h"

namespace support {
namespace {
FatalHandler g_handler = nullptr;
}

void SetFatalHandler(FatalHandler handler) { g_handler = handler; }

void Fatal(const Str255& message) {
  if (g_handler) g_handler(message);
  pc::WriteLine("ODemo-Error: " + Cut255(message));
  pc::ExitProgram(1);
}

}  // namespace support
