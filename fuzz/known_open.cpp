/*
 * Loads a list of known faults into a set and answers lookups in it, reading the list once per
 * process in the fuzzing build.
 */
#include <fstream>
#include <set>

#include "fuzz_support.h"

namespace ncw::fuzz {

std::set<std::string, std::less<>> ReadKnownOpen(const char* path) {
  std::set<std::string, std::less<>> entries;
  if (!path) return entries;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos) continue;
    size_t end = line.find_first_of(" \t\r", start);
    // The cut at '#' comes first, so "load/x1 # slow" gives "load/x1", and a line holding only a
    // comment gives no entry.
    entries.insert(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
  }
  return entries;
}

bool KnownOpen(std::string_view target, std::string_view name) {
#ifdef NCW_FUZZING
  static const std::set<std::string, std::less<>> entries = ReadKnownOpen(std::getenv("NCW_FUZZ_KNOWN_OPEN"));
  return entries.count(std::string(target) + "/" + std::string(name)) > 0;
#else
  (void)target;
  (void)name;
  return false;
#endif
}

}  // namespace ncw::fuzz
