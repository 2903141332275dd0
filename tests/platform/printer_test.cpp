#include <gtest/gtest.h>

#include "platform/devices.h"
#include "platform/errors.h"
#include "support/rig.h"

namespace ncw {
namespace {

TEST(HostPrinter, AppendsToAFile) {
  test::TempDir dir;
  test::WriteHostFile(dir / "LPT1.PRN", "old\r\n");
  HostPrinter printer((dir / "LPT1.PRN").string());
  EXPECT_EQ(printer.Write("\x1b@"), kOk);
  EXPECT_EQ(printer.Write("PROGRAM NUMBER : 0012\r\n"), kOk);
  EXPECT_EQ(printer.Close(), kOk);
  EXPECT_EQ(test::ReadHostFile(dir / "LPT1.PRN"), "old\r\n\x1b@PROGRAM NUMBER : 0012\r\n");
}

TEST(HostPrinter, PipesToACommandAndReportsFailures) {
  test::TempDir dir;
  HostPrinter pipe("|cat > '" + (dir / "job").string() + "'");
  EXPECT_EQ(pipe.Write("page 1\f"), kOk);
  EXPECT_EQ(pipe.Close(), kOk);
  EXPECT_EQ(test::ReadHostFile(dir / "job"), "page 1\f");

  // The command may be gone before the write (the write fails) or after it
  // (closing reports its status): either way it is a printer error.
  HostPrinter failing("|exit 3");
  int wrote = failing.Write("x");
  int closed = failing.Close();
  EXPECT_TRUE(wrote != kOk || closed != kOk) << "a print command that fails is a printer error";

  HostPrinter missing((dir / "no" / "such" / "dir").string());
  EXPECT_EQ(missing.Write("x"), kDeviceUnavailable);
}

}  // namespace
}  // namespace ncw
