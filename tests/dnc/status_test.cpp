/*
 * Checks the status record a DNC host keeps on disk as key=value lines, and the tagged lines of a
 * log shared between hosts. Pure text functions are compared with literal strings first. Then
 * transfers and scan passes run on a simulated clock, line, disk and keyboard, and the record is
 * read back from the disk. The fixture has to set identity, clock and log before it notes the
 * start, because the first record is written from them. Tests that count writes compare sequence
 * numbers taken before and after.
 */
#include "dnc/status.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "dnc/dnc_rig.h"
#include "dnc/host_fixture.h"
#include "dnc/scan.h"
#include "dnc/terminal.h"
#include "platform/shared_disk.h"
#include "support/case_names.h"

namespace ncw {
namespace {

using test::HostFixture;

constexpr int kPort = 3;
// The fixture's host is called "MILL A" with a space. The file name turns that into a dash, so
// this one name also serves the tests whose host is "MILL-A". Inside the record the host keeps its
// own spelling.
constexpr const char* kStatusName = ".torval-MILL-A.status";

using Record = std::map<std::string, std::string>;

// A host that keeps its status record, with an activity log file on C:.
struct StatusHost : HostFixture {
  StatusHost() {
    // Name, process id and the shared log switch. The id must not be 0, or no record is kept; with
    // the switch off, log lines carry no host name.
    rig.p.identity = {"MILL A", 4711, false};
    rig.clock.Set(2027, 1, 3, 8, 0, 0);
    h.config.log = {LogDestination::Kind::File, "ACTIVITY"};
    h.config.portCount = 4;
    Serve(kPort, 2);
    // Comes last because it writes the first record: Sequence() works straight after construction,
    // and started.text shows the clock set above.
    NoteHostStarted(h);
  }
  // Gives an empty map when there is no record, so a later at() throws and fails the test instead
  // of comparing against an invented value.
  Record Read() const {
    Record out;
    if (!rig.Has(kStatusName)) return out;
    for (const std::string& line : SplitLines(rig.Read(kStatusName))) {
      // Splits at the first '=' only, so a value may hold further ones. A line without '=' is
      // skipped, and a repeated key would keep its last value.
      const size_t eq = line.find('=');
      if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
  }
  // Throws when there is no record, so call it only while the host keeps one.
  uint64_t Sequence() const { return std::stoull(Read().at("sequence")); }
};

int64_t Epoch(VirtualClock& clock) { return clock.EpochSeconds(); }

// ---- the record's text and names ----

TEST(StatusRecord, NamesTheHostAndStandsBesideTheLog) {
  EXPECT_EQ(StatusFileName("MILL-A"), ".torval-MILL-A.status");
  EXPECT_EQ(StatusFileName("mill a/2"), ".torval-mill-a-2.status");
  struct Case {
    LogDestination log;
    std::string dir;
  };
  // The directory is whatever precedes the file name in the log's path, separator included:
  // "C:\LOGS\ACTIVITY" gives "C:\LOGS\" and "B:ACTIVITY" gives "B:". A bare name, a printer or no
  // log at all gives the empty string.
  for (const Case& c :
       {Case{{LogDestination::Kind::File, "ACTIVITY"}, ""}, Case{{LogDestination::Kind::File, "B:ACTIVITY"}, "B:"},
        Case{{LogDestination::Kind::File, "C:\\LOGS\\ACTIVITY"}, "C:\\LOGS\\"},
        Case{{LogDestination::Kind::Printer, {}}, ""}, Case{{}, ""}})
    EXPECT_EQ(StatusDirectory(c.log), c.dir) << c.log.fileName;
}

TEST(StatusRecord, OneKeyAndValueALineEveryPortAlways) {
  HostStatus s;
  s.started = 100;
  s.startedText = "01-03-2027 08:00:00";
  s.mode = HostMode::Scanning;
  s.sequence = 7;
  // Only port 2 is filled in. Port 1 stays at its defaults and must still get its full set of
  // keys, with empty texts and zeros, because the port count passed below is 2.
  PortStatus& p2 = s.ports[2];
  p2.state = PortActivity::LineLost;
  p2.program = "0012";
  p2.unit = "bytes";
  p2.done = 5;
  p2.total = 9;
  // A line break inside a value would start a new line and break the one key per line rule. CR and
  // LF each become a space, hence the two spaces in "a line  broken".
  p2.error = {"a line\r\nbroken", 150};
  // 160 is the time of writing, separate from the start at 100 and the error at 150, so a mix-up
  // of the three times shows in the text.
  const std::string text = StatusRecordText(s, {"MILL-A", 4711, 160, "01-03-2027 08:01:00", 2});
  EXPECT_EQ(text,
            "format=torval-status 1\nhost=MILL-A\npid=4711\nstarted=100\nstarted.text=01-03-2027 08:00:00\n"
            "time=160\ntime.text=01-03-2027 08:01:00\nsequence=7\nstale.after=90\nmode=scanning\nports=2\n"
            "port.1.state=idle\nport.1.program=\nport.1.unit=\nport.1.done=0\nport.1.total=0\n"
            "port.1.request=\nport.1.request.time=0\nport.1.event=\nport.1.event.time=0\n"
            "port.1.error=\nport.1.error.time=0\n"
            "port.2.state=line lost\nport.2.program=0012\nport.2.unit=bytes\nport.2.done=5\nport.2.total=9\n"
            "port.2.request=\nport.2.request.time=0\nport.2.event=\nport.2.event.time=0\n"
            "port.2.error=a line  broken\nport.2.error.time=150\n");
}

TEST(StatusRecord, FailureDetailTellsTheProgramAndHowFarItGot) {
  struct Case {
    PortActivity state;
    std::string program, unit;
    uint64_t done, total;
    std::string detail;
  };
  // A total of 0 means the length is unknown and drops the "of" part. The program name CONTENTS
  // reads as "directory", and an idle port gives no detail even when its counts are filled in.
  const Case cases[] = {
      {PortActivity::Sending, "0012", "bytes", 1536, 4096, "program 0012, 1536 of 4096 bytes sent"},
      {PortActivity::Receiving, "0020", "bytes", 800, 0, "program 0020, 800 bytes received"},
      {PortActivity::Sending, "CONTENTS", "blocks", 3, 10, "directory, 3 of 10 blocks sent"},
      {PortActivity::Idle, "0012", "bytes", 10, 10, ""},
      {PortActivity::LineLost, "0012", "bytes", 10, 20, "program 0012, 10 of 20 bytes sent"},
  };
  for (const Case& c : cases) {
    PortStatus s;
    s.state = c.state;
    // The direction is a field of its own because a lost line no longer tells it through its
    // state: the LineLost case has it false and so says "sent".
    s.receiving = c.state == PortActivity::Receiving;
    s.program = c.program;
    s.unit = c.unit;
    s.done = c.done;
    s.total = c.total;
    EXPECT_EQ(FailureDetail(s), c.detail);
  }
}

// ---- the record fed by the transfers ----

TEST(StatusRecord, AfterATransmit) {
  StatusHost f;
  const std::string program = "N10 G00 X1\r\nN20 M30\r\n";
  f.rig.File("PROG0012", program);
  ASSERT_EQ(TransmitProgram(f.h, "0012", kPort).end, HostTransferEnd::Done);
  const Record r = f.Read();
  EXPECT_EQ(r.at("host"), "MILL A");
  EXPECT_EQ(r.at("pid"), "4711");
  EXPECT_EQ(r.at("ports"), "4");
  EXPECT_EQ(r.at("started.text"), "01-03-2027 08:00:00");
  EXPECT_EQ(r.at("time"), std::to_string(Epoch(f.rig.clock)));
  EXPECT_EQ(r.at("time.text"), f.rig.clock.Date() + " " + f.rig.clock.Time());
  EXPECT_EQ(r.at("port.3.state"), "idle");
  EXPECT_EQ(r.at("port.3.program"), "0012");
  EXPECT_EQ(r.at("port.3.unit"), "bytes");
  // The count covers the whole file, line ends included, and stays in the record after the port
  // has gone back to idle.
  EXPECT_EQ(r.at("port.3.done"), std::to_string(program.size()));
  EXPECT_EQ(r.at("port.3.total"), std::to_string(program.size()));
  EXPECT_EQ(r.at("port.3.request"), "Request for file 0012");
  EXPECT_EQ(r.at("port.3.request.time"), r.at("started"));  // it came first
  EXPECT_EQ(r.at("port.3.event"), "Program 0012 transmitted");
  EXPECT_EQ(std::stoll(r.at("port.3.event.time")), std::stoll(r.at("time")) - 2);  // before the log's wait
  EXPECT_EQ(r.at("port.3.error"), "");
  EXPECT_EQ(r.at("port.1.state"), "idle");
  // Neither CONTENTS nor a listing of the drive shows it.
  EXPECT_FALSE(f.rig.Has("CONTENTS"));
  std::vector<std::string> names;
  ASSERT_EQ(f.rig.p.dos->List("*.*", names), kOk);
  for (const std::string& name : names) EXPECT_EQ(name.find("torval"), std::string::npos) << name;
}

TEST(StatusRecord, WhileSendingItTellsTheProgramAndHowFarItGot) {
  StatusHost f;
  f.rig.File("PROG0012", "N10\r\nN20\r\nN30\r\n");
  // The machine stops the line after the first block and never lets it go:
  // the record written meanwhile shows the transfer on its way.
  f.line.IncomingAt(f.rig.clock.Millis() + 5500, "\x13");
  ASSERT_EQ(TransmitProgram(f.h, "0012", kPort).end, HostTransferEnd::DeviceStuck);
  const Record r = f.Read();
  EXPECT_EQ(r.at("port.3.state"), "idle");
  EXPECT_EQ(r.at("port.3.program"), "0012");
  // Three blocks of five bytes, "N10" plus CR and LF, make 15.
  EXPECT_EQ(r.at("port.3.total"), "15");
  EXPECT_LT(std::stoull(r.at("port.3.done")), 15u);
  EXPECT_EQ(r.at("port.3.error"), "External device won't accept data");
  // A failure is both the port's latest event and its latest error, stamped with the same time.
  EXPECT_EQ(r.at("port.3.error.time"), r.at("port.3.event.time"));
  EXPECT_EQ(r.at("port.3.event"), "External device won't accept data");
  // A host's own log keeps its line as it was.
  EXPECT_NE(f.rig.Read("ACTIVITY").find("\r\nPort 3:External device won't accept data\r\n"), std::string::npos);
}

TEST(StatusRecord, AfterAReceive) {
  StatusHost f;
  f.line.Incoming("N10 G00\r\nN20 M30\r\n%\r\n");
  ASSERT_EQ(AcceptProgram(f.h, "0020", kPort, false).end, HostTransferEnd::Done);
  const Record r = f.Read();
  EXPECT_EQ(r.at("port.3.state"), "idle");
  EXPECT_EQ(r.at("port.3.program"), "0020");
  // Compared with the stored file, not with what came down the line, so the end mark and any
  // change made in storing do not upset the count. The total is 0 because a receiver cannot know
  // the length beforehand.
  EXPECT_EQ(r.at("port.3.done"), std::to_string(f.rig.Read("PROG0020").size()));
  EXPECT_EQ(r.at("port.3.total"), "0");
  EXPECT_EQ(r.at("port.3.request"), "Request to store 0020");
  EXPECT_EQ(r.at("port.3.event"), "Program 0020 received");
  EXPECT_EQ(r.at("port.3.error"), "");
}

TEST(StatusRecord, AFailedReceiveKeepsItsErrorUntilTheNextOne) {
  StatusHost f;
  f.line.Incoming("N10 G00\r\nN20 M30\r\n");  // no "%"
  ASSERT_EQ(AcceptProgram(f.h, "0020", kPort, false).end, HostTransferEnd::NoEor);
  // Kept for the end of the test: the later success must replace the event but leave both the
  // error text and its time alone.
  const std::string failedAt = f.Read().at("port.3.error.time");
  EXPECT_EQ(f.Read().at("port.3.error"), "No EOR code received");
  f.line.Incoming("N1\r\n%\r\n");
  ASSERT_EQ(AcceptProgram(f.h, "0021", kPort, false).end, HostTransferEnd::Done);
  const Record r = f.Read();
  EXPECT_EQ(r.at("port.3.event"), "Program 0021 received");
  EXPECT_EQ(r.at("port.3.error"), "No EOR code received");
  EXPECT_EQ(r.at("port.3.error.time"), failedAt);
}

TEST(StatusRecord, DuringATransferItIsWrittenAtMostOnceASecond) {
  StatusHost f;
  // 600 blocks at 9600 baud take about 6 seconds of the line.
  std::string program;
  // Block numbers grow from two to four digits, so the text has 9 x 8 + 90 x 9 + 501 x 10 = 5892
  // bytes. At ten bits a character that is about 6.1 seconds at 9600 baud.
  for (int i = 1; i <= 600; ++i) program += "N" + std::to_string(i * 10) + " X1\r\n";
  f.rig.File("PROG0012", program);
  // Read after construction, so the record written at the start is not counted.
  const uint64_t before = f.Sequence();
  const int64_t start = f.rig.clock.Millis();
  ASSERT_EQ(TransmitProgram(f.h, "0012", kPort).end, HostTransferEnd::Done);
  // Division drops the part second, which makes the upper limit below slightly stricter: a run of
  // 10.9 seconds allows 3 + 10 = 13 writes.
  const int64_t seconds = (f.rig.clock.Millis() - start) / 1000;
  ASSERT_GE(seconds, 10);  // the log's waits, the delay and the line
  const uint64_t written = f.Sequence() - before;
  // The request, the start of the transfer and its end are events; the
  // progress in between comes once a second at most, but it comes.
  EXPECT_LE(written, 3 + static_cast<uint64_t>(seconds));
  // Four progress writes out of about six seconds of sending leave room for timing, yet fail if
  // progress is never written.
  EXPECT_GE(written, 3 + 4u);
}

// ---- the scanning loop's events ----

TEST(StatusRecord, AFaultOfTheLineLeavesThePortLostUntilItAnswersAgain) {
  StatusHost f;
  ScanState st;
  st.mode = ScanMode::Scanning;
  // The fault is charged to the port current at that moment, which is why the checks below read
  // the keys of port 2.
  f.h.port = 2;
  f.line.FailWriteAfter(0, kDeviceFault);
  // Copied out of the handler because both the note in the record and the restart decision need it
  // afterwards.
  HostFault fault;
  try {
    std::ignore = ScanPass(f.h, st);  // it throws
    ADD_FAILURE() << "no fault";
  } catch (const HostFault& thrown) {
    fault = thrown;
  }
  EXPECT_EQ(fault.place, place::kSelectPort);
  NoteHostFault(f.h, fault);
  EXPECT_EQ(FatalError(f.h, st, fault), FatalOutcome::Restart);
  Record r = f.Read();
  EXPECT_EQ(r.at("port.2.state"), "line lost");
  EXPECT_EQ(r.at("port.2.error"), "DNC system error # 25 on line 900");
  // An outcome of kOk lets writes succeed again, so the next pass can reach the port.
  f.line.FailWriteAfter(0, kOk);
  ASSERT_EQ(ScanPass(f.h, st), PassEnd::Next);
  r = f.Read();
  EXPECT_EQ(r.at("mode"), "scanning");
  EXPECT_EQ(r.at("port.2.state"), "idle");
  // Recovery resets the state only. The error text remains as the port's last failure.
  EXPECT_EQ(r.at("port.2.error"), "DNC system error # 25 on line 900");
}

TEST(StatusRecord, AScanningHostRenewsItEveryHalfMinute) {
  StatusHost f;
  ScanState st;
  st.mode = ScanMode::Scanning;
  ASSERT_EQ(ScanPass(f.h, st), PassEnd::Next);
  const uint64_t first = f.Sequence();
  const int64_t start = f.rig.clock.Millis();
  while (f.rig.clock.Millis() - start < 95'000) ASSERT_EQ(ScanPass(f.h, st), PassEnd::Next);
  // Renewals fall due about 30, 60 and 90 seconds after the first pass, so 95 seconds hold three,
  // with the fourth still well ahead.
  EXPECT_EQ(f.Sequence() - first, 3u);
  EXPECT_LE(Epoch(f.rig.clock) - std::stoll(f.Read().at("time")), kStatusStaleSeconds);
}

TEST(StatusRecord, AHostWithoutAProcessIdKeepsNone) {
  StatusHost f;
  f.rig.p.identity.processId = 0;
  // The fixture has already written a record under id 4711. It has to go first, or the last check
  // would find that old file.
  std::filesystem::remove(f.rig.c / kStatusName);
  f.rig.File("PROG0012", "N10\r\n");
  ASSERT_EQ(TransmitProgram(f.h, "0012", kPort).end, HostTransferEnd::Done);
  EXPECT_FALSE(f.rig.Has(kStatusName));
}

TEST(StatusRecord, TellsWhenAPersonWorksAtTheHostAndWhenItHasStopped) {
  test::DncRig r(test::DncData(2));
  r.rig.p.identity = {"MILL-A", 4711, false};
  // Returns the value of the mode line, or an empty string when there is no record. The search
  // includes the newline before the key, so the match starts a line; those 6 characters are then
  // skipped. For "\nmode=scanning\n" found at 0, the line ends at 14 and the length is 14 - 0 - 6
  // = 8.
  auto mode = [&] {
    const std::string text = r.rig.Has(kStatusName) ? r.rig.Read(kStatusName) : std::string();
    const size_t at = text.find("\nmode=");
    return at == std::string::npos ? std::string() : text.substr(at + 6, text.find('\n', at + 1) - at - 6);
  };
  // What the record says at every selection of a port (F2 in terminal mode
  // selects one too) and in the editor station, each change once.
  std::vector<std::string> seen;
  auto look = [&] {
    // Only neighbouring repeats are dropped, so a mode that comes back later is listed again, as
    // "scanning" is.
    if (seen.empty() || seen.back() != mode()) seen.push_back(mode());
  };
  r.line.onPoll = [&](int) { look(); };
  r.h.editorSide = [&](DncHost&) { look(); };
  // The keys follow the modes expected below: '2' starts scanning, F9 enters the terminal and
  // leaves it again, F10 opens the editor, and Esc with '3' ends the run.
  r.rig.keys.Polled(1, Key::Char('2'));
  r.rig.keys.Polled(3, keys::F(9));
  r.rig.keys.Polled(1, keys::F(2));
  r.rig.keys.Timed(500, keys::F(9));
  r.rig.keys.Polled(3, keys::F(10));
  r.rig.keys.Polled(3, keys::Esc());
  r.rig.keys.Polled(2, Key::Char('3'));
  EXPECT_EQ(RunDncHost(r.h), 0);
  // No record before the first pass; the last one is of the host stopped.
  const std::vector<std::string> modes = {"", "start menu", "scanning", "terminal", "scanning", "editor", "scanning"};
  EXPECT_EQ(seen, modes);
  // Read directly, since the host marks itself stopped after the last port selection and no hook
  // sees it.
  EXPECT_EQ(mode(), "stopped");
}

// A controller line that goes away loses every port with it; once it is
// back every port is idle again. The host leaves 20 s after the loss (the
// line still away) or 40 s after it (the line back for 10 s).
TEST(StatusRecord, ALostControllerLineLosesEveryPortUntilItIsBack) {
  for (const auto& [leaveAfterMs, states] :
       {std::pair{20000, "line lost;line lost;"}, std::pair{40000, "idle;idle;"}}) {
    SCOPED_TRACE(leaveAfterMs);
    test::DncRig r(test::DncData(2));
    r.rig.p.identity = {"MILL-A", 4711, false};
    ScanState st;
    st.mode = ScanMode::Scanning;
    EnterScanLoop(r.h, st);
    // Taken after entering the loop, so time spent there does not shift the outage, which lasts
    // from 1 to 30 seconds after this point.
    const int64_t start = r.rig.clock.Millis();
    r.line.GoAwayAt(start + 1000, start + 30000);
    r.rig.keys.Timed(leaveAfterMs, keys::Esc());
    r.rig.keys.Timed(1000, Key::Char('3'));
    EXPECT_EQ(ScanLoop(r.h, st), 0);
    const std::string text = r.rig.Read(kStatusName);
    std::string both;
    // Both keys are 13 characters long, which is the offset used below to reach the value; a
    // two-digit port would need 14.
    for (const char* key : {"port.1.state=", "port.2.state="}) {
      const size_t at = text.find(key);
      ASSERT_NE(at, std::string::npos) << text;
      both += text.substr(at + 13, text.find('\n', at) - at - 13) + ";";
    }
    EXPECT_EQ(both, states) << text;
  }
}

// ---- the shared log ----

TEST(SharedLog, EveryLineNamesItsHostAndAFailureItsProgram) {
  StatusHost f;
  // Switched on after construction, which is early enough because the log has no entry yet: the
  // file ends up with exactly the two lines checked below.
  f.rig.p.identity.sharedLog = true;
  f.rig.File("PROG0012", "N10\r\nN20\r\nN30\r\n");
  f.line.IncomingAt(f.rig.clock.Millis() + 5500, "\x13");
  ASSERT_EQ(TransmitProgram(f.h, "0012", kPort).end, HostTransferEnd::DeviceStuck);
  const std::vector<std::string> lines = SplitLines(f.rig.Read("ACTIVITY"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[MILL A] Port 3:Request for file 0012         01-03-2027  08:00:00");
  // How many bytes went out before the stop depends on timing, so the count comes from the record.
  // This also proves that log and record tell the same figure.
  const std::string done = f.Read().at("port.3.done");
  EXPECT_EQ(lines[1],
            "[MILL A] Port 3:External device won't accept data (program 0012, " + done + " of 15 bytes sent)");
  // The screen shows the entry as a host's own log does.
  EXPECT_NE(f.rig.Dump().find("External device won't accept data\n"), std::string::npos) << f.rig.Dump();
}

// The host name goes in front in brackets. The detail follows in parentheses, and an empty one
// leaves no parentheses behind.
TEST(SharedLog, TheLineOfEachKindOfEntry) {
  EXPECT_EQ(SharedLogLine("MILL-A", "Port 1:Program 0012 transmitted", ""), "[MILL-A] Port 1:Program 0012 transmitted");
  EXPECT_EQ(SharedLogLine("B", "Automatic re-start at 10:15:05", ""), "[B] Automatic re-start at 10:15:05");
  EXPECT_EQ(SharedLogLine("B", "Port 2:No EOR code received", "program 0020, 80 bytes received"),
            "[B] Port 2:No EOR code received (program 0020, 80 bytes received)");
}

}  // namespace
}  // namespace ncw
