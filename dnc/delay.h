// The DNC host counts every wait in delay units of one millisecond. A wait
// sleeps through the platform (and notices trapped keys like every wait);
// under the test clock it advances virtual time at once.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace ncw {

constexpr int64_t kDelayUnitMs = 1;

// The host's fixed waits are pauses (shortened by the testing aid); pacing
// between characters is line timing and waits the whole time.
inline void DncWait(Platform& p, int64_t units) { p.Pause(units * kDelayUnitMs); }
inline void DncPace(Platform& p, int64_t units) { p.Wait(units * kDelayUnitMs); }

}  // namespace ncw
