/*
 * Answers a lone help or version option, rejects other arguments, and tells the caller by an empty
 * optional to run on.
 */
#include "platform/command_line.h"

#include <cstdio>
#include <string>

namespace ncw {

const char* SystemVersion() { return NCW_VERSION; }

std::optional<int> AnswerCommandLine(std::string_view program, std::string_view usage, int argc,
                                     const char* const* argv) {
  if (argc < 2) return std::nullopt;
  const std::string_view arg = argv[1];
  // A string_view need not end in a null byte, which %s relies on.
  const std::string name(program);
  if (argc == 2 && (arg == "--help" || arg == "-h")) {
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    return 0;
  }
  if (argc == 2 && arg == "--version") {
    std::printf("%s %s\n", name.c_str(), SystemVersion());
    return 0;
  }
  // The first argument that is not one of the two, or the second of two.
  const bool known = arg == "--help" || arg == "-h" || arg == "--version";
  // A known first argument gets here only with a second behind it, so argv[2] exists: `--help x`
  // names x.
  std::fprintf(stderr, "%s: unknown argument %s\n", name.c_str(), argv[known ? 2 : 1]);
  std::fwrite(usage.data(), 1, usage.size(), stderr);
  return 2;
}

}  // namespace ncw
