// ncw on a data disk torval has written to: a machine's store over a named
// office program is in the history, compares with the office program as
// diff -u compares it, and is restored byte for byte under its name; bad
// input is refused with its message and exit status, the disk unchanged.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "support/rig.h"
#include "support/tmux.h"
#include "torval_run.h"

namespace ncw::test {
namespace {

// Port 1 at 9600 baud in ASCII with even parity, stored in the quoted format.
constexpr const char* kDncData = "COM1:9600\r\nP\r\nACTIVITY\r\n9600\r\n0\r\n\r\n\r\n\r\n";

struct Ran {
  int status = -1;
  std::string out, err;
};

// A shell command, its output and its errors apart.
Ran Shell(const std::string& command, const fs::path& scratch) {
  Ran r;
  const fs::path errFile = scratch / "command.err";
  FILE* pipe = popen((command + " 2>'" + errFile.string() + "'").c_str(), "r");
  if (!pipe) return r;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) r.out.append(buf, n);
  const int status = pclose(pipe);
  r.err = ReadHostFile(errFile);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// ncw with these arguments (a shell's words).
Ran Ncw(const std::string& args, const fs::path& scratch) { return Shell("'" NCW_BIN_DIR "/ncw' " + args, scratch); }

// Every file under the directory, hidden ones and the versions' included.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = ReadHostFile(e.path());
  return files;
}

// The lines of a program file without their quotes, one a line, as ncw compares them.
std::string Unquoted(const std::string& file) {
  std::string out;
  for (size_t at = 0; at < file.size();) {
    size_t end = file.find("\r\n", at);
    if (end == std::string::npos) end = file.size();
    std::string line = file.substr(at, end - at);
    if (line.size() >= 2 && line.front() == '"') line = line.substr(1, line.size() - 2);
    out += line + "\n";
    at = end + 2;
  }
  return out;
}

TEST(NcwWithTorval, AMachinesStoreOverAnOfficeProgramIsKeptComparedAndRestored) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TorvalOnPortsim run;
  run.Start(kDncData, {"CONTENTS", "PROG0003", "PROG0012"});
  if (HasFatalFailure()) return;
  const fs::path disk = run.disk.path();
  const std::string office = Text(disk / "PROG0003");
  ASSERT_NE(Text(disk / "CONTENTS").find("\"0003\",\"FACE MILL\",67"), std::string::npos);

  // Machine 1 sends 0003 with two blocks of its own.
  run.Machines("1 R0003\n1 N10 G90 G00 X0 Y0\n1 N20 M30\n1 %\n");
  ASSERT_TRUE(
      Eventually([&] { return Text(disk / "ACTIVITY").find("Program 0003 received") != std::string::npos; }, 60000))
      << run.t->Capture() << "\n"
      << Text(disk / "ACTIVITY");
  const std::string received = Text(disk / "PROG0003");
  EXPECT_EQ(received, "\": 0003\"\r\n\"N10 G90 G00 X0 Y0\"\r\n\"N20 M30\"\r\n");
  // The record keeps the office's name.
  EXPECT_NE(Text(disk / "CONTENTS").find("\"0003\",\"FACE MILL\",26"), std::string::npos) << Text(disk / "CONTENTS");

  TempDir scratch;
  const std::string dir = "-C '" + disk.string() + "' ";
  const Ran history = Ncw(dir + "history 3", scratch.path());
  ASSERT_EQ(history.status, 0) << history.err;
  EXPECT_NE(history.out.find("0003 as it stands: FACE MILL, 26 characters"), std::string::npos) << history.out;
  // Version 1: replaced by torval on port 1, what a machine sent; the office's record.
  EXPECT_NE(history.out.find("torval      1  received  FACE MILL"), std::string::npos) << history.out;
  const Ran json = Ncw(dir + "history --json 3", scratch.path());
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"change\": \"received\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"port\": 1"), std::string::npos) << json.out;
  // The office's record and the size of its file.
  EXPECT_NE(json.out.find("\"count\": 67"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"bytes\": " + std::to_string(office.size())), std::string::npos) << json.out;

  // ncw diff shows what diff -u shows of the two programs' blocks.
  const Ran diff = Ncw(dir + "diff 3", scratch.path());
  ASSERT_EQ(diff.status, 0) << diff.err;
  WriteHostFile(scratch / "office", Unquoted(office));
  WriteHostFile(scratch / "received", Unquoted(received));
  const Ran plain =
      Shell("diff -u '" + (scratch / "office").string() + "' '" + (scratch / "received").string() + "' | tail -n +3",
            scratch.path());
  ASSERT_NE(diff.out.find("\n@@"), std::string::npos) << diff.out;
  EXPECT_EQ(diff.out.substr(diff.out.find("\n@@") + 1), plain.out);
  EXPECT_TRUE(diff.out.starts_with("--- 0003@1\t20")) << diff.out;
  EXPECT_NE(diff.out.find("\n+++ 0003\t(as it stands)\n"), std::string::npos) << diff.out;

  // Restored: the office program byte for byte, under its name and count.
  const Ran restore = Ncw(dir + "restore 3 1", scratch.path());
  ASSERT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(restore.out, "0003 restored from version 1 (FACE MILL, 67 characters); what it replaced is version 2\n");
  EXPECT_EQ(Text(disk / "PROG0003"), office);
  EXPECT_NE(Text(disk / "CONTENTS").find("\"0003\",\"FACE MILL\",67"), std::string::npos) << Text(disk / "CONTENTS");
  const Ran shown = Ncw(dir + "show 3@2", scratch.path());
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, received);
}

// Each bad input: its message on the standard error, its exit status, and
// nothing on the disk changed.
TEST(Ncw, BadInputIsRefusedAndChangesNothing) {
  TempDir disk, scratch;
  WriteHostFile(disk / "CONTENTS", "\"0003\",\"FACE MILL\",8\r\n");
  WriteHostFile(disk / "PROG0003", "\": 0003 (FACE MILL)\"\r\n\"N10 G00\"\r\n");
  const std::string dir = "-C '" + disk.path().string() + "' ";
  ASSERT_EQ(Ncw(dir + "restore 3 1", scratch.path()).status, 1) << "no version yet";
  struct Case {
    const char* what;
    std::string args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"a number with letters", dir + "history 00A3", 1, "'00A3' is not a program number"},
      {"a number too long", dir + "show 12345", 1, "'12345' is not a program number"},
      {"a version that does not exist", dir + "show 3@9", 1, "0003 has no version 9"},
      {"a version that is no number", dir + "diff 3 x", 1, "'x' is not a version number"},
      {"a restore of a missing version", dir + "restore 3 4", 1, "0003 has no version 4"},
      {"a path outside the data directory", dir + "show ../../etc/passwd", 1, "a path outside the data directory"},
      {"a program that is not there", dir + "history 77", 1, "there is no program 0077"},
      {"no such data directory", "-C '" + disk.path().string() + "/none' history 3", 1, "is no data directory"},
      {"no command", dir, 2, "no command given"},
      {"an unknown command", dir + "tail 3", 2, "unknown command tail"},
      {"an unknown option", dir + "history -x 3", 2, "unknown option -x"},
      {"too few arguments", dir + "restore 3", 2, "restore: too few arguments"},
      {"too many arguments", dir + "show 3 4", 2, "show: too many arguments"},
  };
  const auto before = Snapshot(disk.path());
  for (const Case& c : cases) {
    const Ran r = Ncw(c.args, scratch.path());
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(Snapshot(disk.path()), before) << c.what;
  }
  // A history folder damaged by hand: refused, named, and left as it is.
  fs::create_directories(disk / ".NCW-VERSIONS/0003");
  WriteHostFile(disk / ".NCW-VERSIONS/0003/000001.HOST.1", "not a version\r\n");
  const auto damaged = Snapshot(disk.path());
  for (const std::string& args : {dir + "history 3", dir + "diff 3", dir + "restore 3 1", dir + "show 3@1"}) {
    const Ran r = Ncw(args, scratch.path());
    EXPECT_EQ(r.status, 1) << args << "\n" << r.err;
    EXPECT_NE(r.err.find("'000001.HOST.1', which is not a version"), std::string::npos) << args << "\n" << r.err;
    EXPECT_EQ(Snapshot(disk.path()), damaged) << args;
  }
  const Ran help = Ncw("--help", scratch.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: ncw"), std::string::npos);
}

}  // namespace
}  // namespace ncw::test
