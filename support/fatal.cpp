/*
 * Hands a fatal message to the installed handler first; if none is set or it returns, prints it
 * and exits.
 */
#include "support/fatal.h"

#include "platform/services/console.h"
#include "platform/services/runtime.h"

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
