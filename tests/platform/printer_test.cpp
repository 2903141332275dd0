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

  HostPrinter unknown("|no-such-print-command-here");
  wrote = unknown.Write("x");
  closed = unknown.Close();
  EXPECT_TRUE(wrote != kOk || closed != kOk) << "a print command that cannot start is a printer error";

  HostPrinter missing((dir / "no" / "such" / "dir").string());
  EXPECT_EQ(missing.Write("x"), kDeviceUnavailable);
}

// What a command says on its standard output and error goes to the message
// file, appended, and never to the program's terminal.
TEST(HostPrinter, ACommandsMessagesGoToTheMessageFile) {
  test::TempDir dir;
  const std::string messages = (dir / "LPT1.LOG").string();
  test::WriteHostFile(messages, "earlier\n");
  HostPrinter pipe("|cat > '" + (dir / "job").string() + "'; echo request id is 7; echo no destination >&2", messages);
  EXPECT_EQ(pipe.Write("page\f"), kOk);
  EXPECT_EQ(pipe.Close(), kOk);
  EXPECT_EQ(test::ReadHostFile(dir / "job"), "page\f");
  EXPECT_EQ(test::ReadHostFile(messages), "earlier\nrequest id is 7\nno destination\n");

  HostPrinter unknown("|no-such-print-command-here", messages);
  (void)unknown.Write("x");
  EXPECT_EQ(unknown.Close(), kDeviceFault);
  EXPECT_NE(test::ReadHostFile(messages).find("no-such-print-command-here"), std::string::npos);

  // No message file to be had: the messages are thrown away, the job still prints.
  HostPrinter quiet("|cat > '" + (dir / "job2").string() + "'; echo noise >&2", (dir / "no" / "log").string());
  EXPECT_EQ(quiet.Write("p"), kOk);
  EXPECT_EQ(quiet.Close(), kOk);
  EXPECT_EQ(test::ReadHostFile(dir / "job2"), "p");
}

}  // namespace
}  // namespace ncw
