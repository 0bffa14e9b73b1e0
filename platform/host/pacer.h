// The paced clock's wait: machine time has reached `machine_ns`; wait until
// the host's clock has too. The host's clock starts with the machine's and
// is taken up again from where the machine is when the machine falls far
// behind (a long computation, a page in the background).
#pragma once
#include <cstdint>

namespace pc {

void HostPaceTo(int64_t machine_ns);

}  // namespace pc
