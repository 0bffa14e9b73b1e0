// The demo's fatal error, reachable from every module. The shell installs
// its FatalError here; without it (in a module's own tests) the message is
// printed as "ODemo-Error: ..." and the program ends with exit code 1.
#pragma once
#include "support/text.h"

namespace support {

using FatalHandler = void (*)(const Str255& message);
void SetFatalHandler(FatalHandler handler);
[[noreturn]] void Fatal(const Str255& message);

}  // namespace support
