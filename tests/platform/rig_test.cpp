// The session rig itself: a scripted check that never runs fails the test.
#include "support/rig.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace ncw {
namespace {

using test::Rig;

void WaitOnce(Platform& p) {
  Key k;
  p.keys->Next(k, -1);
}

TEST(Rig, ACheckLeftPendingWhenTheProgramReturnsFails) {
  // The key comes before the check in the script, so WaitOnce returns on "x" with the check still
  // queued. The macro wants exactly one failure, so the rig must not report the same check again
  // when it is destroyed.
  EXPECT_NONFATAL_FAILURE(
      {
        Rig rig;
        rig.keys.Type("x");
        rig.keys.Check([] {});
        rig.Run(WaitOnce);
      },
      "1 scripted check(s) still pending");
}

TEST(Rig, ACheckScriptedAfterTheLastRunFails) {
  // No run follows this check, so the report comes when the rig goes out of scope, which must
  // happen inside the macro's block.
  EXPECT_NONFATAL_FAILURE(
      {
        Rig rig;
        rig.keys.Type("x");
        rig.Run(WaitOnce);
        rig.keys.Check([] {});
      },
      "1 scripted check(s) never ran");
}

TEST(Rig, ACheckThatRanLeavesNothingToReport) {
  Rig rig;
  int ran = 0;
  rig.keys.Check([&] { ++ran; });
  rig.keys.Type("x");
  EXPECT_EQ(rig.Run(WaitOnce), Rig::End::Returned);
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace ncw
