// Continuous integration runs with CI=true. There a test that needs a tool of
// the install step fails when the tool is missing; elsewhere it skips.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace ncw::test {

inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

}  // namespace ncw::test

// Skips the test with `why`, or fails it under continuous integration.
#define NCW_SKIP_OR_FAIL_UNDER_CI(why)         \
  do {                                         \
    if (::ncw::test::UnderCi()) FAIL() << why; \
    GTEST_SKIP() << why;                       \
  } while (0)
