// What every fuzz target shares: a check that stays active in every build
// (the replay build defines NDEBUG), the list of faults known to be open, and
// a reader that splits one input into parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

namespace ncw::fuzz {

// Whether fuzz/known-open.txt lists "<target>/<name>". Only the fuzzing build
// consults the list (it lets the fuzzer step over a fault that is being fixed
// elsewhere); in the replay build this is always false, so a kept input
// always meets the code as it is. The fuzzing build reads the file named by
// NCW_FUZZ_KNOWN_OPEN.
bool KnownOpen(std::string_view target, std::string_view name);

// The entries of a known-open list: the first word of each line,
// "<target>/<input file name>"; '#' starts a comment. An unreadable or
// missing file is an empty list.
std::set<std::string, std::less<>> ReadKnownOpen(const char* path);

// The input as text.
inline std::string_view AsText(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Splits at every occurrence of the separator byte.
inline std::vector<std::string_view> SplitAt(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  for (;;) {
    size_t end = text.find(sep, pos);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(pos));
      return parts;
    }
    parts.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

}  // namespace ncw::fuzz
