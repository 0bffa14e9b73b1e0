#pragma once

namespace demo {

// Printed by StartUp, FatalError and ShutDown.
inline constexpr const char* kBannerLine =
    "Orvanta#3 - Amberfold  --  a flowing picture and a four-voice song for the VGA";

}  // namespace demo
