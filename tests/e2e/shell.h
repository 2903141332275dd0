// Shell commands for the end-to-end tests, and the tools they need.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/ci.h"
#include "support/rig.h"

namespace ncw::test {

// Runs a shell command; its exit status, with what it wrote (both streams,
// or only the standard output when `err` is given, which gets the rest).
inline int RunShell(const std::string& command, std::string& out, std::string* err = nullptr,
                    const std::filesystem::path& errFile = {}) {
  const std::string full = err ? command + " 2>'" + errFile.string() + "'" : command + " 2>&1";
  out.clear();
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  const int status = pclose(pipe);
  if (err) *err = ReadHostFile(errFile);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether a program is on PATH.
inline bool HaveProgram(const std::string& name) {
  return std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

// Under continuous integration a missing tool is a failure, elsewhere a skip.
#define REQUIRE_PROGRAM(name, package)                                                                             \
  do {                                                                                                             \
    if (!ncw::test::HaveProgram(name)) NCW_SKIP_OR_FAIL_UNDER_CI(name << " is not installed (" << package << ")"); \
  } while (0)

}  // namespace ncw::test
