// Whether a Wayland compositor that SDL may choose offers a seat (a keyboard
// and pointer): SDL 2.26's Wayland driver uses the seat unchecked as it
// starts and crashes without one, as on Weston's headless backend.
#pragma once

namespace pc {

// True when SDL may take Wayland (WAYLAND_DISPLAY, or SDL_VIDEODRIVER naming
// wayland) and the compositor there answers with no wl_seat.
bool WaylandWithoutSeat();

}  // namespace pc
