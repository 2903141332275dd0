#include "platform/by_name.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace ncw {
namespace {

// A call that fails with `err` on its first `failures` tries, then succeeds.
struct Flaky {
  int failures;
  int err;
  int calls = 0;
  int operator()() {
    ++calls;
    if (calls <= failures) {
      errno = err;
      return -1;
    }
    errno = 0;
    return 7;
  }
};

TEST(ByName, AStaleNameIsTriedAgainAndOtherFailuresAreNot) {
  struct Case {
    int failures;
    int err;
    int result;
    int calls;
    int errnoAfter;
  };
  const Case cases[] = {
      {0, ESTALE, 7, 1, 0},
      {1, ESTALE, 7, 2, 0},
      {by_name::kStaleTries - 1, ESTALE, 7, by_name::kStaleTries, 0},
      // Stale on every try: the failure counts, with its errno.
      {100, ESTALE, -1, by_name::kStaleTries, ESTALE},
      // Any other failure is the call's answer at once.
      {100, ENOENT, -1, 1, ENOENT},
      {100, EIO, -1, 1, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.failures << " failures of errno " << c.err);
    Flaky call{c.failures, c.err};
    const int r = by_name::Retried(std::ref(call), by_name::Negative);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(call.calls, c.calls);
    if (c.result < 0) {
      EXPECT_EQ(errno, c.errnoAfter);
    }
  }
}

}  // namespace
}  // namespace ncw
