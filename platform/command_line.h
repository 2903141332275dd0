// The command line of a program that takes no arguments of its own: --help
// prints its usage, --version its name and the system's version, both on
// stdout before any screen is opened.
#pragma once

#include <optional>
#include <string_view>

namespace ncw {

// The version of the NC workstation, the project's version at build time.
const char* SystemVersion();

// What argv[1..] asks of `program`: nothing (nullopt: the program runs), or
// the exit status once the answer is printed: 0 for --help (the usage) and
// --version ("kelm 1.0.0"), 2 for anything else, named on stderr with the
// usage.
std::optional<int> AnswerCommandLine(std::string_view program, std::string_view usage, int argc,
                                     const char* const* argv);

}  // namespace ncw
