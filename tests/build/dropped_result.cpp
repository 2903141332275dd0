// Compiled by the test Build.ADroppedResultFailsTheBuild and never linked.
// A result dropped through a virtual call must stop the build; the same call
// with its result kept (NCW_RESULT_KEPT) must compile, so that the failure
// is the dropped result and nothing else.
#include <tuple>

#include "platform/serial.h"

namespace ncw {

void DrainAndGoOn(SerialPort& port) {
#ifdef NCW_RESULT_KEPT
  std::ignore = port.Drain();  // kept and dropped on purpose
#else
  port.Drain();
#endif
}

}  // namespace ncw
