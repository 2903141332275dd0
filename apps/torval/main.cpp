// The DNC host. Its scanning loop, transfers and editor station are still to
// be built; until then it says so instead of pretending to serve machines.
#include <cstdio>

int main() {
  std::fprintf(stderr, "torval: the DNC host is not available in this version yet\n");
  return 1;
}
