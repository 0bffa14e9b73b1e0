/*
 * Connects briefly to the compositor, apart from SDL's own connection, and looks for a wl_seat
 * among the globals it announces. The environment is checked first, so no connection is made when
 * Wayland is not in question.
 */
#include "platform/host/native/wayland_seat.h"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>

namespace pc {
namespace {

void Global(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, "wl_seat") == 0) *static_cast<bool*>(data) = true;
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}

}  // namespace

bool WaylandWithoutSeat() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  if (driver && *driver && !std::strstr(driver, "wayland")) return false;
  if (!(socket && *socket) && !(driver && std::strstr(driver, "wayland"))) return false;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return false;  // no compositor: SDL finds none either
  bool seat = false;
  static const wl_registry_listener listener{Global, GlobalRemove};
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, &seat);
  // The globals are announced before the roundtrip's reply, so seat is settled once this returns;
  // a failed roundtrip proves nothing and yields false.
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return answered && !seat;
}

}  // namespace pc
