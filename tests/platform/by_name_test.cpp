#include "platform/by_name.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <numeric>
#include <vector>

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

TEST(ByName, AStaleNameIsTriedAgainWithGrowingPausesAndOtherFailuresAreNot) {
  struct Case {
    int failures;
    int err;
    int result;
    std::vector<int> pauses;
  };
  const Case cases[] = {
      {0, ESTALE, 7, {}},
      {1, ESTALE, 7, {10}},
      {7, ESTALE, 7, {10, 20, 40, 80, 160, 320, 320}},
      // Stale every time: tried until the pauses come to three seconds, then
      // the failure counts, with its errno.
      {1000, ESTALE, -1, {10, 20, 40, 80, 160, 320, 320, 320, 320, 320, 320, 320, 320, 320}},
      // Any other failure is the call's answer at once.
      {1000, ENOENT, -1, {}},
      {1000, EIO, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.failures << " failures of errno " << c.err);
    Flaky call{c.failures, c.err};
    std::vector<int> pauses;
    const int r = by_name::Retried(std::ref(call), by_name::Negative, [&](int ms) { pauses.push_back(ms); });
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(pauses, c.pauses);
    EXPECT_EQ(call.calls, static_cast<int>(c.pauses.size()) + 1);
    if (c.result < 0) {
      EXPECT_EQ(errno, c.err);
    }
  }
  EXPECT_GE(std::accumulate(cases[3].pauses.begin(), cases[3].pauses.end(), 0), by_name::kStaleBudgetMs);
}

}  // namespace
}  // namespace ncw
