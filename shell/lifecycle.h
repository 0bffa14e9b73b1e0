// The program sequence: module initialisations, StartUp, MainLoop,
// ShutDown, and the demo's fatal error.
#pragma once
#include <cstdint>

#include "scene/shadow_text.h"
#include "support/text.h"

namespace demo {

// Module initialisations in their order.
void InitModules();
void StartUp();
void ShutDown();
[[noreturn]] void FatalError(const support::Str255& message);

// The whole run, from module initialisation to ShutDown; returns normally
// only after ShutDown (exit code 0). Other ends throw pc::ProgramExit.
void RunProgram();

}  // namespace demo
