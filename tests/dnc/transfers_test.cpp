#include "dnc/transfers.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "dnc/host_fixture.h"
#include "doubles/recording_observer.h"
#include "platform/serial_port.h"
#include "platform/shared_disk.h"
#include "store/versions.h"

namespace ncw {
namespace {

using test::Eob;
using test::HostFixture;
using test::Wire;

constexpr int kPort = 3;

// A host with an activity log file on drive C.
struct Host : test::LoggingHost {
  explicit Host(bool quoted = false, int code = 2) : LoggingHost(kPort, quoted, code) {}
};

using Logs = std::vector<std::string>;

// What a store left of its own files on a drive: its hidden files but the lock.
std::vector<std::string> StoreLeftovers(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name[0] == '.' && name != SharedDisk::kLockFileName) out.push_back(name);
  }
  return out;
}

// ---- the line sender ----

TEST(SendLine, EachTapeCodeWithItsEndOfBlock) {
  for (int code = 0; code <= 3; ++code) {
    Host f(false, code);
    std::string line = "N10 G00";
    EXPECT_EQ(SendLine(f.h, f.t, line).value, SendResult::Sent);
    EXPECT_EQ(line, "");
    EXPECT_EQ(f.line.SentBytes(), Wire(code, "N10 G00" + Eob(code))) << code;
    EXPECT_EQ(f.rig.Beeps(), 0);
  }
  Host eia(false, 3);
  std::string line = "N1";
  EXPECT_EQ(SendLine(eia.h, eia.t, line).value, SendResult::Sent);
  EXPECT_EQ(eia.line.SentBytes(), std::string("\x45\x01\x80"));  // EIA end of block 128 only
}

TEST(SendLine, LeavesOutDc4ToDc2) {
  for (const bool quoted : {false, true}) {
    Host f(quoted, 2);
    const char dc4 = quoted ? static_cast<char>(220) : '\x14';
    const char dc2 = quoted ? static_cast<char>(218) : '\x12';
    std::string line = std::string("N10 G01 X5 ") + dc4 + "OPERATOR NOTE" + dc2 + " Y2";
    EXPECT_EQ(SendLine(f.h, f.t, line).value, SendResult::Sent);
    EXPECT_EQ(f.line.SentBytes(), "N10 G01 X5  Y2\r\n") << quoted;
    EXPECT_FALSE(f.t.suppression.suppressing);
  }
}

TEST(SendLine, SuppressionRunsOnToTheNextLine) {
  Host f;
  std::string a = "A\x14"
                  "B",
              b = "C\x12"
                  "D";
  EXPECT_EQ(SendLine(f.h, f.t, a).value, SendResult::Sent);
  EXPECT_EQ(SendLine(f.h, f.t, b).value, SendResult::Sent);
  EXPECT_EQ(f.line.SentBytes(), "AD\r\n");  // the end of block in between is left out too
}

TEST(SendLine, ACharacterWithoutACodeIsDroppedWithABeep) {
  Host f(false, 3);
  std::string line = "N1#";  // '#' has no EIA code
  EXPECT_EQ(SendLine(f.h, f.t, line).value, SendResult::Sent);
  EXPECT_EQ(f.line.SentBytes(), Wire(3, "N1\n"));
  EXPECT_EQ(f.rig.Beeps(), 1);
}

TEST(SendLine, ShowsTheLine) {
  Host f;
  std::string line = "N20 M30";
  EXPECT_EQ(SendLine(f.h, f.t, line).value, SendResult::Sent);
  EXPECT_NE(f.rig.Dump().find("N20 M30"), std::string::npos);
}

// ---- transmitting a program ----

TEST(TransmitProgram, EveryCodeWithAndWithoutTheQuotedFormat) {
  for (const bool quoted : {false, true}) {
    for (int code = 0; code <= 3; ++code) {
      Host f(quoted, code);
      f.rig.File("PROG0012", quoted ? "\": 0012 (FLANGE)\"\r\n\"N10 G00\"\r\n\"N20 M30\"\r\n" : "N10 G00\rN20 M30\r");
      const int64_t t0 = f.rig.clock.Millis();
      const HostTransferResult r = TransmitProgram(f.h, "0012", kPort);
      EXPECT_EQ(r.end, HostTransferEnd::Done);
      const std::string e = Eob(code);
      EXPECT_EQ(f.line.SentBytes(), Wire(code, e + "N10 G00" + e + "N20 M30" + e + "%" + e)) << quoted << " " << code;
      EXPECT_EQ(f.LogTexts(), (Logs{"Port 3:Request for file 0012", "Port 3:Program 0012 transmitted"}));
      // Two log entries of 2000 units and the 5000-unit delay.
      EXPECT_GE(f.rig.clock.Millis() - t0, 9000);
    }
  }
}

TEST(TransmitProgram, TheFileLinesRules) {
  Host f(true);
  // Quoted header dropped; a line of one double quote is empty; "$" lines are not sent.
  f.rig.File("PROG0007", "\": 0007\"\r\n\"N10\"\r\n\"\r\n\r\n\"$SKIP\"\r\n$ALSO\r\n\"N20\"\r\n");
  TransmitProgram(f.h, "0007", kPort);
  // The line of one double quote and the empty line each go out as a bare end of block, which
  // gives the two empty blocks between N10 and N20.
  EXPECT_EQ(f.line.SentBytes(), "\r\nN10\r\n\r\n\r\nN20\r\n%\r\n");
}

TEST(TransmitProgram, APlainProgramsFirstBlockIsSent) {
  Host f;
  // The first line of a plain program does not have the form of a header, so it must not be
  // dropped as one.
  f.rig.File("PROG0007", "N10\r\nN20\r\n");
  TransmitProgram(f.h, "0007", kPort);
  EXPECT_EQ(f.line.SentBytes(), "\r\nN10\r\nN20\r\n%\r\n");
}

TEST(TransmitProgram, StoredControlCharactersGoOutAsTheRealOnesWithTheQuotedFormat) {
  Host f(true);
  f.rig.File("PROG0007",
             "\": 0007\"\r\n\"A\xEA"
             "B\xD1"
             "C\"\r\n");
  TransmitProgram(f.h, "0007", kPort);
  EXPECT_EQ(f.line.SentBytes(), "\r\nA\"B\tC\r\n%\r\n");
}

TEST(TransmitProgram, AMissingOrEmptyProgramGetsTheNotFoundReply) {
  for (const bool empty : {false, true}) {
    for (int code : {2, 3}) {
      Host f(false, code);
      // An empty file is treated like a missing one. The reply is framed like a program, with its
      // "%", so the machine still receives an end of record.
      if (empty) f.rig.File("PROG0042", "");
      EXPECT_EQ(TransmitProgram(f.h, "0042", kPort).end, HostTransferEnd::NotFound);
      const std::string e = Eob(code);
      EXPECT_EQ(f.line.SentBytes(), Wire(code, e + "(PROGRAM 0042 NOT FOUND)" + e + "%" + e));
      EXPECT_EQ(f.LogTexts(), (Logs{"Port 3:Request for file 0042", "Port 3:File not found"}));
    }
  }
}

// A program that cannot be read is the machine's problem: it gets the not
// found reply, and the host goes on.
TEST(TransmitProgram, AProgramThatCannotBeReadIsNotFound) {
  namespace fs = std::filesystem;
  // In order: a symbolic link to a readable program, a directory, a named pipe and a file without
  // permissions. The link must be refused although its target could be sent, and the pipe has no
  // writer, so an ordinary blocking open for reading would hang the host.
  const std::function<void(const fs::path&)> kinds[] = {
      [](const fs::path& p) { fs::create_symlink(p.parent_path() / "PROG0001", p); },
      [](const fs::path& p) { fs::create_directory(p); },
      [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
      [](const fs::path& p) {
        test::WriteHostFile(p, "N10\r\n");
        fs::permissions(p, fs::perms::none);
      },
  };
  for (size_t k = 0; k < std::size(kinds); ++k) {
    if (k == 3 && geteuid() == 0) continue;  // root reads a file whatever its mode
    Host f;
    // This is the target of the symbolic link, so a host that followed the link would send N10.
    f.rig.File("PROG0001", "N10\r\n");
    kinds[k](f.rig.c / "PROG0042");
    EXPECT_EQ(TransmitProgram(f.h, "0042", kPort).end, HostTransferEnd::NotFound) << k;
    EXPECT_EQ(f.line.SentBytes(), "\r\n(PROGRAM 0042 NOT FOUND)\r\n%\r\n") << k;
    EXPECT_EQ(f.LogTexts(), (Logs{"Port 3:Request for file 0042", "Port 3:File not found"})) << k;
  }
}

// A file with a line too long for any program is no program: the not found
// reply goes where the reading meets that line, at once when it is the first
// (a file without any line end), after the lines before it otherwise.
TEST(TransmitProgram, ALineTooLongForAnyProgramGetsTheNotFoundReply) {
  const std::string tooLong(kMaxProgramLine + 1, 'X');
  const struct {
    std::string file, sent;
  } cases[] = {
      {tooLong, "\r\n(PROGRAM 0042 NOT FOUND)\r\n%\r\n"},
      {"\": 0042\"\r\n\"N10\"\r\n" + tooLong + "\r\nN30\r\n", "\r\nN10\r\n\r\n(PROGRAM 0042 NOT FOUND)\r\n%\r\n"},
  };
  for (const auto& c : cases) {
    Host f;
    f.rig.File("PROG0042", c.file);
    EXPECT_EQ(TransmitProgram(f.h, "0042", kPort).end, HostTransferEnd::NotFound);
    EXPECT_EQ(f.line.SentBytes(), c.sent);
    EXPECT_EQ(f.LogTexts(), (Logs{"Port 3:Request for file 0042", "Port 3:File not found"}));
  }
}

TEST(TransmitProgram, ANumberThatCannotNameAFileIsNotFound) {
  Host f;
  std::filesystem::create_directory(f.rig.c / "PROGA");
  // The file exists at the place the number would reach if its backslash were taken as a directory
  // separator. Without it the test would pass for the wrong reason.
  f.rig.File("PROGA/B1", "N10\r\n");
  EXPECT_EQ(TransmitProgram(f.h, "A\\B1", kPort).end, HostTransferEnd::NotFound);
  EXPECT_EQ(f.line.SentBytes().find("N10"), std::string::npos);
}

TEST(TransmitProgram, ComesFromThePortsSendDrive) {
  Host f;
  const auto b = f.rig.AddDrive('B');
  // The program is put on drive B only, so finding it proves that the port's send drive was used.
  test::WriteHostFile(b / "PROG0012", "N10\r\n");
  f.h.config.Port(kPort).sendDrive = "B:";
  EXPECT_EQ(TransmitProgram(f.h, "0012", kPort).end, HostTransferEnd::Done);
  EXPECT_EQ(f.line.SentBytes(), "\r\nN10\r\n%\r\n");
}

TEST(TransmitProgram, ADriveNotReadyIsADiskErrorNamingTheSendDrive) {
  Host f;
  // A drive that can't be reached differs from a missing program: no reply goes to the machine,
  // and the result carries the error and the drive.
  f.rig.MapDrive('B', f.rig.c / "no such directory");
  f.h.config.Port(kPort).sendDrive = "B:";
  const HostTransferResult r = TransmitProgram(f.h, "0012", kPort);
  EXPECT_EQ(r.end, HostTransferEnd::DiskError);
  EXPECT_EQ(r.error, kDiskNotReady);
  EXPECT_EQ(r.drive, "B:");
  EXPECT_EQ(f.line.SentBytes(), "");
}

TEST(TransmitProgram, AMachineThatHoldsTheLineStoppedEndsIt) {
  Host f;
  f.rig.File("PROG0012", "N10\r\nN20\r\n");
  f.line.IncomingAt(f.rig.clock.Millis() + 100, "\x13");  // XOFF before the program goes out, never XON
  EXPECT_EQ(TransmitProgram(f.h, "0012", kPort).end, HostTransferEnd::DeviceStuck);
  // Not even the leading end of block goes out while the line is held.
  EXPECT_EQ(f.line.SentBytes(), "");
  EXPECT_EQ(f.LogTexts(), (Logs{"Port 3:Request for file 0012", "Port 3:External device won't accept data"}));
}

TEST(TransmitProgram, TellsOfTheDelayBeforeTheProgramGoesOut) {
  Host f;
  f.rig.File("PROG0012", "N10\r\n");
  TransmitProgram(f.h, "0012", kPort);
  EXPECT_NE(f.rig.Dump().find("TORVAL time delays for 10 seconds"), std::string::npos);
}

// A log that cannot be written loses its entries, not the request: the
// program goes out and is stored, and the error waits for the disk warning.
TEST(Transfers, ALogFileThatCannotBeWrittenLosesTheEntriesNotTheTransfer) {
  Host f;
  f.rig.File("ACTIVITY", "");
  // Owner read permission lets the log be opened for reading but not for writing.
  std::filesystem::permissions(f.rig.c / "ACTIVITY", std::filesystem::perms::owner_read);
  f.rig.File("PROG0012", "N10\r\n");
  EXPECT_EQ(TransmitProgram(f.h, "0012", kPort).end, HostTransferEnd::Done);
  EXPECT_EQ(f.line.SentBytes(), Wire(2, "\r\nN10\r\n%\r\n"));
  EXPECT_EQ(f.h.lostLogError, kPermissionDenied);
  // Cleared so that the check after AcceptProgram shows that this transfer recorded the error
  // itself, not that the value was left over.
  f.h.lostLogError = kOk;
  f.line.Incoming(Wire(2, "N20 X1\r\n%\r\n"));
  EXPECT_EQ(AcceptProgram(f.h, "0013", kPort, false).end, HostTransferEnd::Done);
  EXPECT_EQ(f.rig.Read("PROG0013"), "N20 X1\r");
  EXPECT_EQ(f.h.lostLogError, kPermissionDenied);
  EXPECT_EQ(f.rig.Read("ACTIVITY"), "");
}

// ---- sending the directory ----

constexpr const char* kContents = "\"0001\",\"BRACKET\",1234\r\n\"EXEC\",\"\",5\r\n\"0012\",\"FLANGE OP 10\",77\r\n";

TEST(SendDirectory, CommentFormForPAndP0InEveryCode) {
  // "0ART" is not a plain number, yet it gets the same listing as "0000", with 0 in the header.
  for (const char* number : {"0000", "0ART"}) {
    for (int code = 0; code <= 3; ++code) {
      Host f(false, code);
      f.rig.File("CONTENTS", "\"0001\",\"BRACKET\",1234\r\n");
      EXPECT_EQ(SendDirectory(f.h, number, kPort).end, HostTransferEnd::Done);
      const std::string e = Eob(code);
      EXPECT_EQ(f.line.SentBytes(),
                Wire(code, e + "(TORVAL DISK DIRECTORY  0)" + e + "(0001   BRACKET  1234)" + e + "%" + e))
          << number << " " << code;
      EXPECT_EQ(f.LogTexts(), (Logs{"Port 3:Request for directory", "Port 3:Directory transmitted"}));
    }
  }
}

TEST(SendDirectory, P1AndP2) {
  Host p1;
  p1.rig.File("CONTENTS", kContents);
  SendDirectory(p1.h, "0001", kPort);
  // P1 lists the entries in the order of CONTENTS, including EXEC, whose empty description leaves
  // just spaces before its size.
  EXPECT_EQ(p1.line.SentBytes(),
            "\r\n(TORVAL DISK DIRECTORY  1)\r\n(0001   BRACKET  1234)\r\n(EXEC     5)\r\n"
            "(0012   FLANGE OP 10  77)\r\n%\r\n");
  Host p2;
  p2.rig.File("CONTENTS", kContents);
  SendDirectory(p2.h, "0002", kPort);
  EXPECT_EQ(p2.line.SentBytes(), "\r\nP 0001\r\nP 0012\r\n%\r\n");  // no header; P EXEC left out
}

TEST(SendDirectory, NoContentsSendsNothing) {
  Host f;
  // Unlike a missing program, a missing CONTENTS gets no reply on the line; only the result and
  // the log tell of it.
  EXPECT_EQ(SendDirectory(f.h, "0000", kPort).end, HostTransferEnd::NotFound);
  EXPECT_EQ(f.line.SentBytes(), "");
  EXPECT_EQ(f.LogTexts(), (Logs{"Port 3:Request for directory", "Port 3:File not found"}));
}

// ---- the line receiver ----

TEST(ReceiveLine, SkipsEmptyLinesAndEndsAtTheGap) {
  Host f;
  f.line.Incoming("\r\n\r\nN10\r\nN2");
  f.line.IncomingAt(f.rig.clock.Millis() + 150, "0");  // within the 200-unit gap
  std::string got;
  EXPECT_EQ(ReceiveLine(f.h, f.t, got).status, kOk);
  EXPECT_EQ(got, "N10");
  EXPECT_EQ(ReceiveLine(f.h, f.t, got).status, kOk);
  EXPECT_EQ(got, "N20");  // no line end: the gap ends it
  const int64_t t = f.rig.clock.Millis();
  EXPECT_EQ(ReceiveLine(f.h, f.t, got).status, kOk);
  EXPECT_EQ(got, "");
  EXPECT_EQ(f.rig.clock.Millis() - t, kReceiveGapUnits);
}

TEST(ReceiveLine, ALongLineEndsAt256Characters) {
  Host f;
  f.line.Incoming(std::string(300, 'A') + "\r\n");
  std::string got;
  EXPECT_EQ(ReceiveLine(f.h, f.t, got).status, kOk);
  EXPECT_EQ(got, std::string(256, 'A'));
  EXPECT_EQ(ReceiveLine(f.h, f.t, got).status, kOk);
  EXPECT_EQ(got, std::string(44, 'A'));
}

TEST(ReceiveLine, BlankTapeIsNeverStored) {
  for (int code : {0, 3}) {
    Host f(false, code);
    f.line.Incoming(std::string(20, '\0') + Wire(code, "N10" + Eob(code)));
    std::string got;
    EXPECT_EQ(ReceiveLine(f.h, f.t, got).status, kOk);
    EXPECT_EQ(got, "N10") << code;
  }
}

// The real port on a pseudo-terminal with the real clock: a machine that
// stops in the middle of a line.
TEST(ReceiveLine, APseudoTerminalThatFallsSilent) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  TermiosPort port(ptsname(master));
  ASSERT_EQ(port.Open(SerialSettings{}), kOk);
  SystemClock clock;
  Platform p;
  p.clock = &clock;
  DncHost h;
  h.p = &p;
  h.line = &port;
  h.tables = BuildHostTables(false);
  ASSERT_EQ(write(master, "\r\nN10\r\nN2", 10), 10);
  std::string got;
  EXPECT_EQ(ReceiveLine(h, HostTransfer{}, got).status, kOk);
  EXPECT_EQ(got, "N10");
  EXPECT_EQ(ReceiveLine(h, HostTransfer{}, got).status, kOk);
  EXPECT_EQ(got, "N2");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ReceiveLine(h, HostTransfer{}, got).status, kOk);
  EXPECT_EQ(got, "");
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(kReceiveGapUnits - 5));
  port.Close();
  close(master);
}

// ---- accepting a program ----

TEST(AcceptProgram, EveryCodeWithAndWithoutTheQuotedFormat) {
  for (const bool quoted : {false, true}) {
    for (int code = 0; code <= 3; ++code) {
      Host f(quoted, code);
      const std::string e = Eob(code);
      f.line.Incoming(Wire(code, "N10 G00" + e + "N20 M30" + e + "%" + e));
      const HostTransferResult r = AcceptProgram(f.h, "0012", kPort, false);
      EXPECT_EQ(r.end, HostTransferEnd::Done) << quoted << " " << code;
      EXPECT_EQ(f.rig.Read("PROG0012"), quoted ? "\": 0012\"\r\n\"N10 G00\"\r\n\"N20 M30\"\r\n" : "N10 G00\rN20 M30\r")
          << quoted << " " << code;
      EXPECT_EQ(f.rig.Read("CONTENTS"), "\"0012\",\"\",16\r\n");
      EXPECT_EQ(f.LogTexts(), (Logs{"Port 3:Request to store 0012", "Port 3:Program 0012 received"}));
      EXPECT_NE(f.rig.Dump().find("TORVAL will now accept data from port # 3"), std::string::npos);
    }
  }
}

// A machine sends no name: the record keeps the office's, and what the
// program replaced is kept as a version, received on the machine's port.
TEST(AcceptProgram, ReplacesTheRecordInItsPlaceKeepingTheNameAndTheOldProgram) {
  for (const bool unsolicited : {false, true}) {
    Host f;
    f.rig.File("CONTENTS", "\"0001\",\"A\",5\r\n\"0012\",\"OLD\",99\r\n\"0003\",\"C\",7\r\n");
    f.rig.File("PROG0012", "OLD\r");
    f.line.Incoming("N1\r\n%\r\n");
    AcceptProgram(f.h, "0012", kPort, unsolicited);
    EXPECT_EQ(f.rig.Read("PROG0012"), "N1\r");
    EXPECT_EQ(f.rig.Read("CONTENTS"), "\"0001\",\"A\",5\r\n\"0012\",\"OLD\",3\r\n\"0003\",\"C\",7\r\n");
    VersionList list;
    ASSERT_EQ(ListVersions(ProgramStore{f.h.p->dos, ""}, "0012", list), kOk);
    ASSERT_EQ(list.versions.size(), 1U);
    const Version& v = list.versions[0];
    EXPECT_EQ(v.file, "OLD\r");
    EXPECT_EQ(v.record, (DirRecord{"0012", "OLD", 99}));
    EXPECT_EQ(v.program, "torval");
    EXPECT_EQ(v.port, kPort);
    EXPECT_EQ(v.kind, ChangeKind::Received);
  }
}

// In both formats a first block that begins with a double quote, and one with
// byte 26 in it, are stored so that they go out again as they came, and the
// record counts what a reader of the file counts.
TEST(AcceptProgram, ReceivedCharactersTakeTheirStoredFormsAndGoOutAsTheyCame) {
  for (const bool quoted : {false, true}) {
    Host f(quoted);
    f.line.Incoming(
        "\"N10 G00 X1 Y1\"\r\nA\"B\tC\x1A"
        "D\r\n%\r\n");
    AcceptProgram(f.h, "0012", kPort, false);
    EXPECT_EQ(f.rig.Read("PROG0012"), quoted ? "\": 0012\"\r\n\"\xEAN10 G00 X1 Y1\xEA\"\r\n\"A\xEA"
                                               "B\xD1"
                                               "C\xE2"
                                               "D\"\r\n"
                                             : "\": 0012\"\r\"\"N10 G00 X1 Y1\"\"\rA\"B\tC\x1A"
                                               "D\r")
        << quoted;
    const std::optional<ProgramText> text = ReadProgram(ProgramStore{f.rig.dos.get(), ""}, "0012");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->blocks.size(), 2u) << quoted;
    EXPECT_EQ(f.rig.Read("CONTENTS"), "\"0012\",\"\"," + std::to_string(CharacterCount(text->blocks)) + "\r\n");
    TransmitProgram(f.h, "0012", kPort);
    EXPECT_EQ(f.line.SentBytes(),
              "\r\n\"N10 G00 X1 Y1\"\r\nA\"B\tC\x1A"
              "D\r\n%\r\n")
        << quoted;
  }
}

TEST(AcceptProgram, DataThatStopsBeforeTheEndStoresNothing) {
  Host f(true);
  const std::string old = "\": 0012 (KEEP)\"\r\n\"N10 OLD\"\r\n";
  const std::string contents = "\"0012\",\"KEEP\",8\r\n";
  f.rig.File("PROG0012", old);
  f.rig.File("CONTENTS", contents);
  f.line.Incoming("N10 NEW\r\nN20\r\n");  // the machine stops here
  // Two complete blocks had arrived, but without the closing "%" the program counts as cut off,
  // and the old file and its record stay as they were.
  EXPECT_EQ(AcceptProgram(f.h, "0012", kPort, false).end, HostTransferEnd::NoEor);
  EXPECT_EQ(f.rig.Read("PROG0012"), old);
  EXPECT_EQ(f.rig.Read("CONTENTS"), contents);
  EXPECT_EQ(f.LogTexts(), (Logs{"Port 3:Request to store 0012", "Port 3:No EOR code received"}));
}

TEST(AcceptProgram, NoDataIsATimeOut) {
  Host f;
  // Zero bytes and empty lines don't count as data, so the result is NoData, not NoEor.
  f.line.Incoming(std::string(5, '\0') + "\r\n\r\n");  // blank tape and empty lines only
  EXPECT_EQ(AcceptProgram(f.h, "0012", kPort, false).end, HostTransferEnd::NoData);
  EXPECT_FALSE(f.rig.Has("PROG0012"));
  EXPECT_FALSE(f.rig.Has("CONTENTS"));
  EXPECT_EQ(f.LogTexts(), (Logs{"Port 3:Request to store 0012", "Port 3:Time out - no files transferred"}));
}

TEST(AcceptProgram, GarbageAndZerosAndAnOverlongLine) {
  Host f(false, 3);  // EIA: byte 0 would decode as 255
  // The second string needs its explicit length because it starts with a zero byte. Bytes 5 and 6
  // add nothing to the stored text, so the block that follows is the 300 letters alone.
  std::string in = std::string(30, '\0') + Wire(3, "N10\n") + std::string("\x00\x05\x06\x00", 4) +
                   std::string(300, '\x61') /* EIA A */ + Wire(3, "\n%\n");
  f.line.Incoming(in);
  EXPECT_EQ(AcceptProgram(f.h, "0012", kPort, false).end, HostTransferEnd::Done);
  const std::string file = f.rig.Read("PROG0012");
  EXPECT_EQ(file.find('\xFF'), std::string::npos);
  const auto lines = SplitLines(file);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "N10");
  // Byte 22 at the end of a stored line marks that the block continues. 256 and 44 characters are
  // joined again when the program is sent, with no end of block between them.
  EXPECT_EQ(lines[1], std::string(256, 'A') + "\x16") << "the block goes on in the next line";
  EXPECT_EQ(lines[2], std::string(44, 'A'));
  // and goes out again as one block
  f.line.ClearSent();
  TransmitProgram(f.h, "0012", kPort);
  EXPECT_EQ(f.line.SentBytes(), Wire(3, "\nN10\n") + std::string(300, '\x61') + Wire(3, "\n%\n"));
}

// The tape's own "%" before its first block, a "%" that ends the last block's
// line, a DC4 and a DC2 in a block: the blocks are stored, and go out again
// whole. In both storing formats.
TEST(AcceptProgram, TapeStartEndOfRecordInALineAndPunchControls) {
  for (const bool quoted : {false, true}) {
    Host f(quoted, 0);
    f.line.Incoming(Wire(0,
                         "%\r\nN10 T0012 M06\r\nN20 (A\x14"
                         "B\x12"
                         "C)\r\nN30 M30%\r\n"));
    EXPECT_EQ(AcceptProgram(f.h, "0020", kPort, false).end, HostTransferEnd::Done) << quoted;
    EXPECT_EQ(ReadProgram(ProgramStore{f.rig.p.dos, ""}, "0020", false)->blocks,
              (std::vector<std::string>{"N10 T0012 M06", "N20 (ABC)", "N30 M30"}))
        << quoted;
    EXPECT_EQ(f.line.Waiting(), 0) << "nothing of the tape is left to be taken for a request";
    f.line.ClearSent();
    TransmitProgram(f.h, "0020", kPort);
    EXPECT_EQ(f.line.SentBytes(), Wire(0, "\r\nN10 T0012 M06\r\nN20 (ABC)\r\nN30 M30\r\n%\r\n")) << quoted;
  }
}

// A tape with no block, and one that grows past the host's limit (read to
// its end and thrown away): the stored program stays, the log says why.
TEST(AcceptProgram, NoBlockOrTooLargeKeepsTheStoredProgram) {
  struct Case {
    std::string tape;
    HostTransferEnd end;
    std::string why;
  };
  // One such block fits in the limit of 1000 characters set below, and the second passes it, so
  // the program becomes too large in the middle of the tape.
  const std::string big(600, 'X');
  // In the first case the first "%" is taken as the start of the tape and the second as its end,
  // with no block between them.
  for (const Case& c : {Case{"%\r\n%\r\n", HostTransferEnd::NoBlocks, "Port 3:No blocks received - program 0020 kept"},
                        Case{big + "\r\n" + big + "\r\nN1\r\n%\r\n", HostTransferEnd::TooLarge,
                             "Port 3:Program 0020 too large - not stored"}}) {
    Host f(false, 0);
    f.h.maxReceivedProgram = 1000;
    f.rig.File("PROG0020", "N10 OLD\r");
    f.line.Incoming(Wire(0, c.tape));
    EXPECT_EQ(AcceptProgram(f.h, "0020", kPort, false).end, c.end) << c.why;
    EXPECT_EQ(f.rig.Read("PROG0020"), "N10 OLD\r");
    EXPECT_EQ(f.LogTexts(), (Logs{"Port 3:Request to store 0020", c.why}));
    // Unread tape would be taken for a new request, so even a program that is refused has to be
    // read up to its "%".
    EXPECT_EQ(f.line.Waiting(), 0) << "the rest of the tape was read";
    EXPECT_EQ(StoreLeftovers(f.rig.c.path()), std::vector<std::string>{}) << c.why;
  }
}

// A program of megabytes arrives as a line delivers it, a piece at a time,
// and is stored whole, byte for byte, with its record.
TEST(AcceptProgram, AProgramOfMegabytesIsStoredWhole) {
  Host f(true, 2);
  std::vector<std::string> blocks;
  std::string wire;
  // The loop runs until the tape holds at least 3 MiB; the changing X value makes a lost or
  // repeated piece show in the comparison.
  for (int i = 1; wire.size() < (size_t{3} << 20); ++i) {
    blocks.push_back("N" + std::to_string(i * 10) + " G01 X" + std::to_string(i % 997) + ".125 Y-2.5 F20.");
    wire += blocks.back() + "\r\n";
  }
  wire += "%\r\n";
  constexpr size_t kPiece = 1024;
  const int64_t t0 = f.rig.clock.Millis();
  // A piece arrives every 20 units, well within the receive gap, so the line never seems silent.
  // The pieces don't follow the line ends, so blocks are split across them.
  for (size_t at = 0; at < wire.size(); at += kPiece)
    f.line.IncomingAt(t0 + static_cast<int64_t>(at / kPiece) * 20, std::string_view(wire).substr(at, kPiece));
  ASSERT_EQ(AcceptProgram(f.h, "0012", kPort, false).end, HostTransferEnd::Done);
  const std::string file = f.rig.Read("PROG0012");
  EXPECT_GT(file.size(), size_t{3} << 20);
  // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of text on a
  // failure.
  EXPECT_TRUE(file == FormatProgram(": 0012", blocks)) << "the stored file differs, " << file.size() << " bytes";
  EXPECT_EQ(f.rig.Read("CONTENTS"), "\"0012\",\"\"," + std::to_string(CharacterCount(blocks)) + "\r\n");
  EXPECT_EQ(StoreLeftovers(f.rig.c.path()), std::vector<std::string>{});
  EXPECT_EQ(f.LogTexts().back(), "Port 3:Program 0012 received");
}

// A disk that fills while a program comes: the tape is still read to its
// end, nothing of it is stored and the drive is named for the disk warning.
TEST(AcceptProgram, ADiskThatFillsDuringTheReceiveKeepsTheStoredProgram) {
  HostFixture f;  // without a log file, which would meet the fault first
  f.Serve(kPort, 2);
  f.rig.File("PROG0020", "N10 OLD\r");
  std::string tape;
  for (int i = 1; i <= 40; ++i) tape += "N" + std::to_string(i) + " G01 X1\r\n";
  f.line.Incoming(tape + "%\r\n");
  f.rig.dos->InjectWriteFault(kDiskFull, 100);
  const HostTransferResult r = AcceptProgram(f.h, "0020", kPort, false);
  EXPECT_EQ(r.end, HostTransferEnd::DiskError);
  EXPECT_EQ(r.error, kDiskFull);
  // The port has no receive drive of its own here, so the drive named is the empty string.
  EXPECT_EQ(r.drive, "");
  EXPECT_EQ(f.rig.Read("PROG0020"), "N10 OLD\r");
  // The record is not written either, so the directory can't list a program that was not stored.
  EXPECT_FALSE(f.rig.Has("CONTENTS"));
  EXPECT_EQ(f.line.Waiting(), 0) << "the rest of the tape was read";
  EXPECT_EQ(StoreLeftovers(f.rig.c.path()), std::vector<std::string>{});
}

TEST(AcceptProgram, UnsolicitedDataKeepsItsFirstLineAndLogsNoRequest) {
  Host f;
  f.line.Incoming("N10 G90\r\n%\r\n");
  // The line that was already read is passed in and becomes the first block, ahead of those still
  // on the line. Since no machine asked for a store, the log has only the closing entry.
  EXPECT_EQ(AcceptProgram(f.h, "1234", kPort, true, "O1234 G90").end, HostTransferEnd::Done);
  EXPECT_EQ(f.rig.Read("PROG1234"), "O1234 G90\rN10 G90\r");
  EXPECT_EQ(f.LogTexts(), (Logs{"Port 3:Program 1234 received"}));
}

TEST(AcceptProgram, GoesToTheReceiveDriveAndNamesItOnADiskError) {
  Host f;
  const auto b = f.rig.AddDrive('B');
  f.h.config.Port(kPort).receiveDrive = "B:";
  f.line.Incoming("N1\r\n%\r\n");
  EXPECT_EQ(AcceptProgram(f.h, "0012", kPort, false).end, HostTransferEnd::Done);
  EXPECT_EQ(test::ReadHostFile(b / "PROG0012"), "N1\r");
  // The program must not also appear on the default drive.
  EXPECT_FALSE(f.rig.Has("PROG0012"));

  Host g;
  g.rig.MapDrive('B', g.rig.c / "no such directory");
  g.h.config.Port(kPort).receiveDrive = "B:";
  g.line.Incoming("N1\r\n%\r\n");
  const HostTransferResult r = AcceptProgram(g.h, "0012", kPort, false);
  EXPECT_EQ(r.end, HostTransferEnd::DiskError);
  EXPECT_EQ(r.drive, "B:");
  // Which disk error is returned is left open; it only has to be one that counts as a disk error.
  EXPECT_TRUE(IsDiskError(r.error));
}

TEST(AcceptProgram, AReadErrorOfTheLineIsAnErrorAndStoresNothing) {
  Host f;
  f.line.Incoming("N1\r\n%\r\n");
  f.line.FailNextRead(57);
  const HostTransferResult r = AcceptProgram(f.h, "0012", kPort, false);
  // The line's error number is passed on unchanged, and the end is Error, not DiskError, because
  // the disk was not at fault.
  EXPECT_EQ(r.end, HostTransferEnd::Error);
  EXPECT_EQ(r.error, 57);
  EXPECT_FALSE(f.rig.Has("PROG0012"));
  EXPECT_EQ(StoreLeftovers(f.rig.c.path()), std::vector<std::string>{});
}

TEST(AcceptProgram, AHostileNumberCannotEscapeTheDrive) {
  // The numbers try a parent directory, a subdirectory, a drive prefix and wildcards.
  for (const char* number : {"..\\A", "A\\B1", "C:AA", "*???"}) {
    Host f;
    f.line.Incoming("N1\r\n%\r\n");
    const HostTransferResult r = AcceptProgram(f.h, number, kPort, false);
    EXPECT_EQ(r.end, HostTransferEnd::Error) << number;
    EXPECT_EQ(r.error, kBadFileName);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(f.rig.c.path()))
      names.push_back(e.path().filename().string());
    // The search also covers subdirectories and hidden files, so apart from the log nothing may be
    // created, not even CONTENTS or a lock file.
    EXPECT_EQ(names, (std::vector<std::string>{"ACTIVITY"})) << number;
    EXPECT_FALSE(std::filesystem::exists(f.rig.c.path().parent_path() / "A"));
  }
}

// ---- what the transfers report ----

using Kind = Reported::Kind;

// Told in order, the lines before they go, and nothing of it shown or
// logged by the host itself: a program that goes out, one that is not there,
// and one the machine holds up before its first line is through.
TEST(TransferReports, TransmitProgramTellsOfEachStep) {
  struct Case {
    const char* file;  // nullptr: no such program
    bool xoff;         // the machine stops the line before the program goes out
    HostTransferEnd end;
    std::vector<Reported> want;
  };
  const Reported request{Kind::Logged, kPort, "0012", LogCode::kRequestForFile};
  const Reported delay{Kind::Delaying, kPort};
  const Case cases[] = {
      {"N10 G00\r\nN20 M30\r\n",
       false,
       HostTransferEnd::Done,
       {request,
        delay,
        {Kind::LineSent, kPort, ""},
        {Kind::LineSent, kPort, "N10 G00"},
        {Kind::LineSent, kPort, "N20 M30"},
        {Kind::LineSent, kPort, "%"},
        {Kind::Logged, kPort, "0012", LogCode::kProgramTransmitted}}},
      {nullptr,
       false,
       HostTransferEnd::NotFound,
       {request,
        delay,
        {Kind::LineSent, kPort, "\r\n(PROGRAM 0012 NOT FOUND)\r\n%"},
        {Kind::Logged, kPort, "0012", LogCode::kFileNotFound}}},
      {"N10 G00\r\n",
       true,
       HostTransferEnd::DeviceStuck,
       {request, delay, {Kind::LineSent, kPort, ""}, {Kind::Logged, kPort, "", LogCode::kDeviceWontAcceptData}}},
  };
  for (const Case& c : cases) {
    Host f;
    if (c.file) f.rig.File("PROG0012", c.file);
    if (c.xoff) f.line.IncomingAt(f.rig.clock.Millis() + 100, "\x13");
    RecordingObserver seen;
    EXPECT_EQ(TransmitProgram(f.h, "0012", kPort, seen).end, c.end);
    EXPECT_EQ(seen.events, c.want);
    EXPECT_EQ(f.line.SentBytes().empty(), c.xoff);
    EXPECT_FALSE(f.rig.Has("ACTIVITY"));
    EXPECT_EQ(f.rig.Dump().find("TORVAL time delays"), std::string::npos);
  }
}

// A program taken and stored, and one given up past the limit, whose rest
// is thrown away unshown.
TEST(TransferReports, AcceptProgramTellsOfEachLineAndWhatBecameOfTheProgram) {
  struct Case {
    std::string tape;
    size_t limit;
    HostTransferEnd end;
    std::vector<Reported> want;
  };
  const Reported request{Kind::Logged, kPort, "0012", LogCode::kRequestToStore};
  const Reported accepting{Kind::Accepting, kPort};
  const Case cases[] = {
      {"%\r\nN10 G00\r\nN20 M30\r\n%\r\n",
       size_t{4} << 20,
       HostTransferEnd::Done,
       {request,
        accepting,
        {Kind::LineReceived, kPort, "%"},
        {Kind::LineReceived, kPort, "N10 G00"},
        {Kind::LineReceived, kPort, "N20 M30"},
        {Kind::LineReceived, kPort, "%"},
        {Kind::Stored, kPort, "0012"},
        {Kind::Logged, kPort, "0012", LogCode::kProgramReceived}}},
      {"N10 G01 X1\r\nN20 G01 X2\r\nN30\r\n%\r\n",
       20,
       HostTransferEnd::TooLarge,
       {request,
        accepting,
        {Kind::LineReceived, kPort, "N10 G01 X1"},
        {Kind::LineReceived, kPort, "N20 G01 X2"},
        {Kind::Logged, kPort, "0012", LogCode::kProgramTooLarge}}},
  };
  for (const Case& c : cases) {
    Host f;
    f.h.maxReceivedProgram = c.limit;
    f.line.Incoming(c.tape);
    RecordingObserver seen;
    EXPECT_EQ(AcceptProgram(f.h, "0012", kPort, false, {}, seen).end, c.end);
    EXPECT_EQ(seen.events, c.want);
    EXPECT_EQ(f.rig.Has("PROG0012"), c.end == HostTransferEnd::Done);
    EXPECT_EQ(f.line.Waiting(), 0) << "the whole tape was read";
    EXPECT_FALSE(f.rig.Has("ACTIVITY"));
    EXPECT_EQ(f.rig.Dump().find("accept data"), std::string::npos);
  }
}

}  // namespace
}  // namespace ncw
