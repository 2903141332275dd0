// The programming system.
#include "apps/kelm/kelm.h"
#include "platform/host.h"

int main() {
  auto host = ncw::OpenHostPlatform();
  int rc = ncw::kelm::RunKelm(host->p);
  ncw::CloseHostTerminal(*host);
  return rc;
}
