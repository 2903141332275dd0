// The machine data program.
#include "apps/rigtable/rigtable.h"
#include "platform/host.h"

int main() {
  auto host = ncw::OpenHostPlatform();
  int rc = ncw::RunRigtable(host->p);
  ncw::CloseHostTerminal(*host);
  return rc;
}
