// Reading the hosts' status records: live, stale and stopped hosts, a host
// someone works at, a clock that is off, and records that are no records.
#include "shop/host_status.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/host.h"
#include "support/rig.h"

namespace ncw::shop {
namespace {

// A fixed now, so that ages come out exact and no test hangs on the real clock.
constexpr int64_t kNow = 1798963300;

// Only host, mode and time vary; stale.after=90 sets the age beyond which a scanning host is
// stale. Port 1 is in the middle of sending and has block and held, which port 2 leaves out, so
// both forms of a port are read. The .text fields hold x, and the record must be read all the
// same.
std::string Record(const std::string& host, const std::string& mode, int64_t time) {
  return "format=torval-status 1\nhost=" + host +
         "\npid=4711\nstarted=1798963200\nstarted.text=x\ntime=" + std::to_string(time) +
         "\ntime.text=x\nsequence=12\nstale.after=90\nmode=" + mode +
         "\nports=2\n"
         "port.1.state=sending\nport.1.program=0012\nport.1.unit=bytes\nport.1.done=1536\nport.1.total=4096\n"
         "port.1.block=N120\nport.1.held=42\n"
         "port.1.request=Request for file 0012\nport.1.request.time=1798963250\nport.1.event=\nport.1.event.time=0\n"
         "port.1.error=\nport.1.error.time=0\n"
         "port.2.state=idle\nport.2.program=\nport.2.unit=bytes\nport.2.done=0\nport.2.total=0\nport.2.request=\n"
         "port.2.request.time=0\nport.2.event=Program 0030 received\nport.2.event.time=1798963240\nport.2.error=\n"
         "port.2.error.time=0\n";
}

TEST(ShopStatus, AHostIsLiveStaleOrStoppedByItsModeAndAge) {
  struct Case {
    const char* mode;
    // Seconds before kNow; a negative age is a record from a clock that runs ahead.
    int64_t age;
    Liveness liveness;
    bool clockAhead;
  };
  // The bound is inclusive: 90 seconds is still live, 91 is stale. Terminal and editor stay live
  // after an hour, while the start menu goes stale as scanning does. Stopped comes from the mode,
  // however fresh the record. A time 60 seconds ahead counts as live, with clockAhead set.
  const Case cases[] = {
      {"scanning", 10, Liveness::Live, false},   {"scanning", 90, Liveness::Live, false},
      {"scanning", 91, Liveness::Stale, false},  {"start menu", 600, Liveness::Stale, false},
      {"terminal", 3600, Liveness::Live, false}, {"editor", 3600, Liveness::Live, false},
      {"stopped", 5, Liveness::Stopped, false},  {"scanning", -60, Liveness::Live, true},
  };
  for (const Case& c : cases) {
    const ParsedStatus p = ParseStatusRecord(Record("MILL-A", c.mode, kNow - c.age), kNow);
    ASSERT_TRUE(p.status) << c.mode << " " << p.why;
    EXPECT_EQ(p.status->liveness, c.liveness) << c.mode << " " << c.age;
    EXPECT_EQ(p.status->clockAhead, c.clockAhead) << c.mode << " " << c.age;
  }
  const ParsedStatus p = ParseStatusRecord(Record("MILL-A", "scanning", kNow), kNow);
  ASSERT_EQ(p.status->ports.size(), 2u);
  const PortStatus& one = p.status->ports[0];
  EXPECT_EQ(one.state, "sending");
  EXPECT_EQ(one.program, "0012");
  EXPECT_EQ(one.done, 1536);
  EXPECT_EQ(one.total, 4096);
  EXPECT_EQ(one.block, "N120") << "a drip feed's block";
  EXPECT_EQ(one.held, 42) << "and how long the machine has held it";
  EXPECT_EQ(p.status->ports[1].held, 0) << "a record of no drip feed";
  EXPECT_EQ(p.status->ports[1].event, "Program 0030 received");
  EXPECT_EQ(p.status->ports[1].eventTime, 1798963240);
  EXPECT_EQ(p.status->pid, 4711);
}

TEST(ShopStatus, TheDirectorysRecordsAreReadAndOthersSkipped) {
  test::TempDir dir;
  test::WriteHostFile(dir / ".torval-MILL-B.status", Record("MILL-B", "scanning", kNow - 5));
  test::WriteHostFile(dir / ".torval-MILL-A.status", Record("MILL-A", "scanning", kNow - 600));
  // Two ways of being no record: another format number here, and below it the right format with
  // the fields after host missing.
  test::WriteHostFile(dir / ".torval-OLD.status", "format=torval-status 0\n");
  test::WriteHostFile(dir / ".torval-CUT.status", "format=torval-status 1\nhost=CUT\n");
  // Does not end in .status, so it shows up neither among the hosts nor among the skipped.
  test::WriteHostFile(dir / ".torval-NOTE.txt", "not a record");
  std::unique_ptr<Dos> dos = OpenDataDirectory(dir.path().string()).value;
  const StatusRead r = ReadHostStatuses(*dos, kNow);
  ASSERT_TRUE(r.failure.Ok());
  ASSERT_EQ(r.hosts.size(), 2u);
  // MILL-A comes first although it was written second. Its age of 600 makes it stale, but it stays
  // in the list.
  EXPECT_EQ(r.hosts[0].host, "MILL-A");
  EXPECT_EQ(r.hosts[0].liveness, Liveness::Stale);
  EXPECT_EQ(r.hosts[1].host, "MILL-B");
  EXPECT_EQ(r.hosts[1].liveness, Liveness::Live);
  ASSERT_EQ(r.skipped.size(), 2u);
  EXPECT_EQ(r.skipped[0].first, ".torval-CUT.status");
  EXPECT_TRUE(r.skipped[0].second.starts_with("damaged")) << r.skipped[0].second;
  EXPECT_EQ(r.skipped[1].first, ".torval-OLD.status");
  EXPECT_EQ(OnlyHost(*dos), "") << "several records: no one host";

  test::TempDir own;
  // A stopped host still counts: the name is given because the record is the only one, not because
  // the host is live.
  test::WriteHostFile(own / ".torval-MILL-C.status", Record("MILL-C", "stopped", kNow));
  EXPECT_EQ(OnlyHost(*OpenDataDirectory(own.path().string()).value), "MILL-C");
}

}  // namespace
}  // namespace ncw::shop
