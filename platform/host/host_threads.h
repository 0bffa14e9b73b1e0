// Whether the host runs threads of its own. The web build runs on the page's
// one thread: what would wait for a worker is done in place there.
#pragma once

namespace pc {

#ifdef __EMSCRIPTEN__
inline constexpr bool kHostHasThreads = false;
#else
inline constexpr bool kHostHasThreads = true;
#endif

}  // namespace pc
