#include <cstdio>
int main() { std::fprintf(stderr, "torval: not built yet\n"); return 1; }
