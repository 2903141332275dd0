// ncw log and ncw status over real torval hosts: two hosts on portsim writing
// one shared log in one directory, merged and filtered; the ports of a live
// host beside a stale record; and --follow showing an entry as it comes and
// ending when its reader goes or it is told to.
#include <gtest/gtest.h>

#include <signal.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell.h"
#include "support/rig.h"
#include "support/tmux.h"
#include "torval_run.h"

namespace ncw::test {
namespace {

// Port 1 at 9600 baud in ASCII with even parity, the log in ACTIVITY.
constexpr const char* kDncData = "COM1:9600\r\nP\r\nACTIVITY\r\n9600\r\n0\r\n\r\n\r\n\r\n";

// The arguments go to the shell as they are, so a caller quotes its own paths. The error file gets
// a scratch directory apart from the data directory under test.
std::string Ncw(const std::string& args, int& status, std::string* err = nullptr) {
  TempDir scratch;
  std::string out;
  status = RunShell("'" NCW_BIN_DIR "/ncw' " + args, out, err, scratch / "err");
  return out;
}

bool Has(const fs::path& file, const std::string& text) { return Text(file).find(text) != std::string::npos; }

TEST(NcwLog, TwoHostsSharingOneLogAreMergedByTimeAndFiltered) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir shared;
  TorvalOnPortsim a, b;
  a.dataDir = b.dataDir = shared.path();
  a.env = {"NCW_HOST_NAME=MILL-A", "NCW_SHARED_LOG=1"};
  b.env = {"NCW_HOST_NAME=MILL-B", "NCW_SHARED_LOG=1"};
  a.Start(kDncData, {"CONTENTS", "PROG0012"});
  // A failed ASSERT inside Start returns from Start alone, so the test has to look for the failure
  // itself and stop.
  if (HasFatalFailure()) return;
  b.Start(kDncData, {});
  if (HasFatalFailure()) return;
  const fs::path log = shared / "ACTIVITY";
  a.Machines("1 T0012\n");
  // B is asked only once A's last entry is in the log. This wait fixes the order that the position
  // checks below rely on; asked together, the two hosts could interleave their entries.
  ASSERT_TRUE(Eventually([&] { return Has(log, "[MILL-A] Port 1:Program 0012 transmitted"); }, 60000))
      << a.t->Capture() << Text(log);
  b.Machines("1 P\n");
  ASSERT_TRUE(Eventually([&] { return Has(log, "[MILL-B] Port 1:Directory transmitted"); }, 60000))
      << b.t->Capture() << Text(log);

  const std::string dir = "-C '" + shared.path().string() + "' ";
  int status = -1;
  std::string err;
  const std::string all = Ncw(dir + "log", status, &err);
  ASSERT_EQ(status, 0) << err << all;
  const size_t aAsked = all.find("MILL-A         1  Request for file 0012");
  const size_t aSent = all.find("MILL-A         1  Program 0012 transmitted");
  const size_t bAsked = all.find("MILL-B         1  Request for directory");
  const size_t bSent = all.find("MILL-B         1  Directory transmitted");
  // Two checks are enough for four positions: npos is the largest size_t, so a missing aSent fails
  // aSent < bAsked, and a missing bAsked fails bAsked < bSent.
  ASSERT_NE(aAsked, std::string::npos) << all;
  ASSERT_NE(bSent, std::string::npos) << all;
  EXPECT_LT(aAsked, aSent) << all;
  EXPECT_LT(aSent, bAsked) << all;
  EXPECT_LT(bAsked, bSent) << all;
  EXPECT_TRUE(all.starts_with("20")) << "ISO 8601 times: " << all;
  // In 2027-03-01T08:00:00 the characters at 4, 7 and 10 are '-', '-' and 'T', which join to --T.
  EXPECT_EQ(all.substr(4, 1) + all.substr(7, 1) + all.substr(10, 1), "--T") << all;

  // The lower-case name has to select MILL-B. The second check is needed since an empty output
  // would pass the first.
  const std::string onlyB = Ncw(dir + "log --host mill-b", status);
  EXPECT_EQ(onlyB.find("MILL-A"), std::string::npos) << onlyB;
  EXPECT_NE(onlyB.find("Directory transmitted"), std::string::npos) << onlyB;
  // Both hosts use port 1, so it is the program number that drops MILL-B, whose entries are about
  // the directory. 12 has to match 0012.
  const std::string program = Ncw(dir + "log --program 12 --port 1", status);
  EXPECT_EQ(program.find("MILL-B"), std::string::npos) << program;
  EXPECT_NE(program.find("Program 0012 transmitted"), std::string::npos) << program;
  const std::string last = Ncw(dir + "log --json --last 1", status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(last.find("\"text\": \"Directory transmitted\""), std::string::npos) << last;
  EXPECT_NE(last.find("\"host\": \"MILL-B\""), std::string::npos) << last;
  EXPECT_EQ(last.find("MILL-A"), std::string::npos) << last;
  // The same log named as a file: the same entries.
  EXPECT_EQ(Ncw("log '" + log.string() + "'", status), all);

  b.Exit();
  a.Exit();
}

TEST(NcwStatus, ALiveHostsPortsAndAStaleHost) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TorvalOnPortsim run;
  run.env = {"NCW_HOST_NAME=MILL-A"};
  run.Start(kDncData, {"CONTENTS", "PROG0012"});
  if (HasFatalFailure()) return;
  const fs::path disk = run.dataDir;
  run.Machines("1 T0012\n");
  // The record is copied below, so the wait is on the status file itself: a copy taken earlier
  // could lack the finished program.
  ASSERT_TRUE(
      Eventually([&] { return Has(disk / ".torval-MILL-A.status", "port.1.event=Program 0012 transmitted"); }, 60000))
      << run.t->Capture() << Text(disk / ".torval-MILL-A.status");
  // A host gone ten minutes ago in the middle of a transfer: its record aged by hand.
  std::string gone = Text(disk / ".torval-MILL-A.status");
  const long then = static_cast<long>(std::time(nullptr)) - 600;
  // Replaces the whole line of a key. The newline in the search ties the key to the start of a
  // line, so time does not hit port.1.event.time. The key has to be present and not on the first
  // line: without a match npos + 1 wraps to 0, the start of the first line.
  auto set = [&](const std::string& key, const std::string& value) {
    const size_t at = gone.find("\n" + key + "=") + 1;
    gone.replace(at, gone.find('\n', at) - at, key + "=" + value);
  };
  set("host", "LATHE-9");
  set("time", std::to_string(then));
  set("port.1.state", "sending");
  set("port.1.event.time", std::to_string(then));
  WriteHostFile(disk / ".torval-LATHE-9.status", gone);

  const std::string dir = "-C '" + disk.string() + "' ";
  int status = -1;
  const std::string text = Ncw(dir + "status", status);
  ASSERT_EQ(status, 0) << text;
  EXPECT_NE(text.find("LATHE-9          1  stale      0012"), std::string::npos) << text;
  EXPECT_NE(text.find("MILL-A           1  idle       0012"), std::string::npos) << text;
  EXPECT_NE(text.find("Program 0012 transmitted"), std::string::npos) << text;
  EXPECT_EQ(text.find("sending"), std::string::npos) << "a stale host is not busy: " << text;
  // The blanks before 10m keep a longer number such as 110m from matching, and the newline puts
  // the age at the end of its row.
  EXPECT_NE(text.find("  10m\n"), std::string::npos) << "the stale host's last event's age: " << text;
  const std::string json = Ncw(dir + "status --json", status);
  ASSERT_EQ(status, 0) << json;
  EXPECT_NE(json.find("\"liveness\": \"stale\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"liveness\": \"live\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"record_state\": \"sending\""), std::string::npos) << json;
  run.Exit();
}

TEST(NcwLog, FollowShowsANewEntryAndEndsWhenToldOrUnread) {
  TempDir disk;
  const fs::path log = disk / "ACTIVITY";
  WriteHostFile(log, "Port 1:Request for file 0012         01-03-2027  08:00:00\r\n");
  const fs::path out = disk / "follow.out";
  const std::string ncw = "'" NCW_BIN_DIR "/ncw' -C '" + disk.path().string() + "' log --follow";
  std::string pid;
  // Both streams of ncw go to the file, so pid gets just what echo prints, and the message about
  // binary bytes can be waited for beside the entries.
  ASSERT_EQ(RunShell(ncw + " >'" + out.string() + "' 2>&1 & echo $!", pid), 0);
  ASSERT_TRUE(Eventually([&] { return Has(out, "Request for file 0012"); }, 10000)) << Text(out);
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes it
  // before the wait begins.
  std::ofstream(log, std::ios::app | std::ios::binary) << "Port 1:Program 0012 transmitted\r\n";
  EXPECT_TRUE(Eventually([&] { return Has(out, "Program 0012 transmitted"); }, 10000)) << Text(out);
  std::ofstream(log, std::ios::app | std::ios::binary) << "Port 1:Program 0012 transmi\x01\r\n";
  EXPECT_TRUE(Eventually([&] { return Has(out, "ACTIVITY:3: binary bytes"); }, 10000)) << Text(out);
  ASSERT_EQ(kill(std::stoi(pid), SIGTERM), 0);
  // Signal 0 only asks whether the process exists. The test cannot use waitpid here, as ncw is a
  // child of the shell.
  EXPECT_TRUE(Eventually([&] { return kill(std::stoi(pid), 0) != 0; }, 10000)) << "SIGTERM ends it";

  // A reader that goes away ends it too: head takes the first entry and leaves.
  std::string first;
  const fs::path ended = disk / "ended";
  // The pipeline's status is that of head, so the one of ncw is written to a file from inside the
  // braces; timeout passes it on when ncw ends in time.
  EXPECT_EQ(RunShell("{ timeout 60 " + ncw + "; echo $? >'" + ended.string() + "'; } | head -n 1", first), 0);
  EXPECT_NE(first.find("Request for file 0012"), std::string::npos) << first;
  // Ended by its reader, not by the timeout (124), with the status of the broken line it met.
  EXPECT_EQ(Text(ended), "3\n") << first;
}

}  // namespace
}  // namespace ncw::test
