#include "dncedit/punch_load.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dnc/controller.h"
#include "dnc/dnc_rig.h"
#include "dnc/host_fixture.h"
#include "dnc/scan.h"
#include "dnc/tables.h"
#include "dnc/terminal.h"
#include "dncedit/editor_side.h"
#include "support/program_files.h"
#include "support/versions.h"

namespace ncw {
namespace {

using test::Eob;
using test::HostFixture;
using test::Rig;
using test::Wire;

std::string Glyphs(std::string_view digits) {
  std::string out;
  for (char c : digits) {
    const auto& g = TapeFont()[c == '-' ? kTapeFontSeparator : c - '0'];
    out.append(g.begin(), g.end());
  }
  return out;
}
std::string Bytes(size_t n, int b) { return std::string(n, static_cast<char>(b)); }
// DC4 d DC4 d DC4 Q: the controller's select string for machine port d.
std::string Select(int port) {
  const std::string d(1, static_cast<char>('0' + port));
  return "\x14" + d + "\x14" + d + "\x14Q";
}

struct Station : HostFixture {
  Station() : HostFixture(true) { settings.quotedFormat = true; }
  void Program(const std::string& number, const std::vector<std::string>& blocks) {
    test::WriteProgramFile(rig, contents, number, "PART", blocks);
  }
  Rig::End Run(const std::function<void(DncHost&, StationSettings&)>& fn) {
    return rig.Run([&](Platform&) { fn(h, settings); });
  }
  // The keys of a load in code 1 over program `number`, which is there.
  void LoadKeysOver(const std::string& number) {
    rig.keys.Type("1");
    rig.keys.Line(number);
    rig.keys.Type("y");
    rig.keys.Press(keys::F(9));
  }
  std::vector<std::string> Blocks(const std::string& number) {
    return ReadProgram(StationStore(rig.p, settings), number, false)->blocks;
  }
  StationSettings settings;
  std::string contents;
};

// The leader and trailer of every host tape code around the blocks, on the
// port chosen with F3; "$" blocks are not sent.
TEST(StationPunch, EachCodeSendsLeaderBlocksAndTrailer) {
  struct Case {
    int choice;
    int feed;
  };
  for (const Case c : {Case{1, 0}, Case{2, 128}, Case{3, 0}, Case{4, 16}}) {
    Station f;
    f.Program("0012", {"N10 G00", "$SKIP", "N20 X1"});
    f.rig.keys.Type(std::to_string(c.choice));
    f.rig.keys.Line("0012");
    f.rig.keys.Press(keys::F(3));
    f.rig.keys.Press(keys::F(9));
    f.Run(PunchFromDisk);
    const int col = c.choice - 1;
    const std::string eia = c.choice == 4 ? "\x5b" : "";
    const std::string feeds = Bytes(20, c.feed), eor = Wire(col, "%");
    const std::string expect = Select(3) + "\x12" + Bytes(50, 0) + Glyphs("0012") + Bytes(24, 0) + Glyphs("06-15-87") +
                               Bytes(20, 0) + feeds + eia + eor + feeds + Wire(col, Eob(col)) +
                               Wire(col, "N10 G00" + Eob(col)) + Wire(col, "N20 X1" + Eob(col)) + feeds + eor + eia +
                               feeds + Bytes(180, 0) + "\x14";
    EXPECT_EQ(f.line.SentBytes(), expect) << c.choice;
    EXPECT_EQ(f.h.port, 3);
  }
}

// The 0-255 code sends the file's bytes unchanged, with NULs for feed and no
// end-of-record code.
TEST(StationPunch, BinaryCodePassesTheFileUnchanged) {
  Station f;
  const std::string file = std::string("\x01\xff\x14Z\r", 5) + std::string(100, 'q');
  f.Program("0007", {"X"});
  f.rig.File("PROG0007", file);
  f.rig.keys.Type("5");
  f.rig.keys.Line("0007");
  f.rig.keys.Press(keys::F(9));
  f.Run(PunchFromDisk);
  const std::string expect = Select(1) + "\x12" + Bytes(50, 0) + Glyphs("0007") + Bytes(24, 0) + Glyphs("06-15-87") +
                             Bytes(40, 0) + "\r\n" + file + Bytes(40 + 180, 0) + "\x14";
  EXPECT_EQ(f.line.SentBytes(), expect);
}

// Alt+F9: nothing goes out before the machine's DC1 (parity bit or not),
// then no leader and no closing NULs and DC4.
TEST(StationPunch, RemoteStartWaitsForDc1AndSendsNoLeader) {
  Station f;
  f.Program("0012", {"N10"});
  f.rig.keys.Type("1");
  f.rig.keys.Line("0012");
  f.rig.keys.Press(Key::Ext(keys::kAltF1 + 8));
  f.line.IncomingAt(f.rig.clock.Millis() + 2000, "ab\x91");
  f.Run(PunchFromDisk);
  EXPECT_GE(f.rig.clock.Millis(), 2000);
  EXPECT_EQ(f.line.SentBytes(), Select(1) + Wire(0, "\r\nN10\r\n") + Bytes(20, 0) + Wire(0, "%"));
}

TEST(StationPunch, FromTheEditBufferItsBlocks) {
  Station f;
  EditSession e;
  e.buffer.Put(0, ": 0034 (PART)");
  e.buffer.Put(1, "N1");
  e.buffer.Put(2, "N2");
  f.rig.keys.Type("3");
  f.rig.keys.Press(keys::F(9));
  f.rig.Run([&](Platform&) { PunchFromEditor(f.h, f.settings, e); });
  const std::string sent = f.line.SentBytes();
  EXPECT_EQ(sent.substr(Select(1).size() + 51, 32), Glyphs("0034"));
  EXPECT_NE(sent.find("\r\nN1\r\nN2\r\n" + Bytes(20, 0) + "%"), std::string::npos);
}

// The 0-255 code from the edit buffer leaves out what stands from a DC4 to
// the next DC2, as every other code does; the punch tells the output menu to
// come back, and ESC before it does not.
TEST(StationPunch, FromTheEditBufferInTheBinaryCodeWithoutDc4ToDc2) {
  Station f;
  EditSession e;
  e.buffer.Put(0, ": 0034 (PART)");
  e.buffer.Put(1,
               "N1 \x14"
               "NOTE\x12 X1");
  e.buffer.Put(2,
               "N2 \xdc"
               "MORE\xda"
               " Y1");
  f.rig.keys.Type("5");
  f.rig.keys.Press(keys::F(9));
  f.rig.keys.Press(keys::Esc());
  bool first = false, second = true;
  f.rig.Run([&](Platform&) {
    first = PunchFromEditor(f.h, f.settings, e);
    second = PunchFromEditor(f.h, f.settings, e);
  });
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  const std::string sent = f.line.SentBytes();
  EXPECT_NE(sent.find("\r\nN1  X1\r\nN2  Y1\r\n"), std::string::npos);
  EXPECT_EQ(sent.find("NOTE"), std::string::npos);
  EXPECT_EQ(sent.find("MORE"), std::string::npos);
}

TEST(StationPunch, MissingProgramIsRefusedAndTheBrowserAsksAgain) {
  Station f;
  f.contents = FormatDirRecord({"0012", "PART", 3});
  f.rig.File("CONTENTS", f.contents);
  f.rig.keys.Type("1");
  f.rig.keys.Line("0012");
  f.rig.keys.Press(keys::F(9));
  int64_t refusedAt = -1;
  f.rig.keys.Check([&] { refusedAt = f.rig.clock.Millis(); });
  f.rig.keys.Press(keys::Esc());
  EXPECT_EQ(f.Run(PunchFromDisk), Rig::End::Returned);
  EXPECT_GE(refusedAt, 3000) << "the refusal's pause, then the browser";
  EXPECT_EQ(f.line.SentBytes(), Select(1));
}

// The file is read as it is sent: at a line too long for any program the
// tape stops without its trailer, and "PROGRAM TOO LARGE" is shown.
TEST(StationPunch, ALineTooLongForAnyProgramStopsTheTape) {
  Station f;
  f.Program("0012", {"N10"});
  f.rig.File("PROG0012", "\": 0012 (PART)\"\r\n\"N10\"\r\n" + std::string(kMaxProgramLine + 1, 'X') + "\r\nN30\r\n");
  f.rig.keys.Type("1");
  f.rig.keys.Line("0012");
  f.rig.keys.Press(keys::F(9));
  EXPECT_EQ(f.Run(PunchFromDisk), Rig::End::Returned);
  const std::string sent = f.line.SentBytes();
  EXPECT_NE(sent.find(Wire(0, "N10" + Eob(0))), std::string::npos);
  EXPECT_EQ(sent.find(Wire(0, "XXXX")), std::string::npos);
  EXPECT_EQ(sent.find(Wire(0, "N30")), std::string::npos);
  EXPECT_EQ(sent.find(Bytes(180, 0)), std::string::npos) << "no trailer";
  ASSERT_EQ(f.rig.ErrorTones(), 1);
  EXPECT_EQ(f.rig.AtTone(0, 10, 32, 17), "PROGRAM TOO LARGE");
}

// A machine that holds the line stopped: the punch gives up with the message.
TEST(StationPunch, StoppedLineGivesUp) {
  Station f;
  f.Program("0012", {"N10"});
  f.rig.keys.Type("1");
  f.rig.keys.Line("0012");
  f.rig.keys.Press(keys::F(9));
  f.line.Incoming("\x13");
  EXPECT_EQ(f.Run(PunchFromDisk), Rig::End::Returned);
  EXPECT_EQ(f.line.SentBytes(), Select(1)) << "nothing of the leader goes out";
  EXPECT_GE(f.rig.clock.Millis(), 20000);
  EXPECT_EQ(f.rig.At(10, CentreColumn(kDeviceStuckText.size()), kDeviceStuckText.size()), kDeviceStuckText);
}

// The closing DC4 does not swallow the next command: the sweep after a punch
// still polls every port.
TEST(StationPunch, ControllerStaysInStepAfterTheTrailer) {
  test::DncRig r(test::DncData(3));
  StationSettings settings;
  settings.quotedFormat = false;
  r.rig.File("PROG0012", "N1\r");
  r.rig.File("CONTENTS", FormatDirRecord({"0012", "P", 2}));
  r.rig.keys.Type("1");
  r.rig.keys.Line("0012");
  r.rig.keys.Press(keys::F(3));
  r.rig.keys.Press(keys::F(9));
  r.rig.Run([&](Platform&) {
    PunchFromDisk(r.h, settings);
    ClearBuffers(r.h);
  });
  EXPECT_EQ(r.line.polls, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// ---- loading ----

struct LoadCase {
  std::string choice;
  std::string incoming;
  std::vector<std::string> blocks;
};

TEST(StationLoad, SkipsBlankTapeToTheFirstLineEndAndStoresTheRest) {
  const std::vector<LoadCase> cases = {
      // Code 1: NULs and a stray block, then CR LF: storing starts after it.
      {"1", Bytes(30, 0) + Wire(0, "N5\r\nN10 G01\r\nN20 X5\r\n%\r\n"), {"N10 G01", "N20 X5"}},
      // Code 2: a 128 is blank tape, never the EIA end of block.
      {"2", "\x80" + Wire(1, "\r\nN10 X1\r\n%\r\n"), {"N10 X1"}},
      // Code 1: a 128 switches to EIA.
      {"1", "\x80" + Wire(3, "N10 X1\n%\n"), {"N10 X1"}},
  };
  for (const LoadCase& c : cases) {
    Station f;
    f.rig.keys.Type(c.choice);
    f.rig.keys.Line("0042");
    f.rig.keys.Press(keys::F(9));
    f.line.IncomingAt(1000, c.incoming);
    EXPECT_EQ(f.Run(LoadFromMachine), Rig::End::Returned);
    const std::optional<ProgramText> got = ReadProgram(StationStore(f.rig.p, f.settings), "0042", false);
    ASSERT_TRUE(got) << c.choice;
    EXPECT_EQ(got->blocks, c.blocks) << c.choice;
    EXPECT_EQ(f.line.SentBytes(), Select(1) + "\x11\x93");
    const std::optional<DirRecord> r = FindRecord(StationStore(f.rig.p, f.settings), "0042");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->name, "INPUT VIA RS-232 ON 06-15-1987");
  }
}

// The line fails on the select, on the DC1 that starts the machine, or on the
// DC3 after the program: the error is shown; a program that came in is stored.
TEST(StationLoad, ALineThatFailsIsShown) {
  struct FailCase {
    size_t allowed;
    bool stored;
  };
  for (const FailCase c :
       {FailCase{0, false}, FailCase{Select(1).size(), false}, FailCase{Select(1).size() + 1, true}}) {
    Station f;
    f.line.FailWriteAfter(c.allowed, kDeviceIoError);
    f.rig.keys.Type("1");
    f.rig.keys.Line("0042");
    f.rig.keys.Press(keys::F(9));
    f.rig.keys.Press(Key::Char('x'));
    f.line.IncomingAt(1000, "\r\nN10 X1\r\n%\r\n");
    EXPECT_EQ(f.Run(LoadFromMachine), Rig::End::Returned) << c.allowed;
    ASSERT_GE(f.rig.ErrorTones(), 1) << c.allowed;
    EXPECT_EQ(f.rig.AtTone(f.rig.atTone.size() - 1, 10, 33, 14), "I/O ERROR # 57") << c.allowed;
    EXPECT_EQ(ReadProgram(StationStore(f.rig.p, f.settings), "0042", false).has_value(), c.stored) << c.allowed;
  }
}

// A punch or a load whose line goes away ends with its line error, as any
// failed line does; back at scanning, the host finds the line gone and waits
// for it instead of a fatal error.
TEST(StationLineGone, APunchOrLoadEndsWithItsErrorAndTheHostWaitsForTheLine) {
  for (const bool punch : {true, false}) {
    SCOPED_TRACE(punch ? "punch" : "load");
    Station f;
    f.h.config.log = LogDestination{LogDestination::Kind::File, "ACTIVITY"};
    f.Program("0012", {"N10", "N20"});
    f.line.GoAwayAfterWriting(Select(1).size() + (punch ? 20 : 0));
    f.rig.keys.Type("1");
    f.rig.keys.Line(punch ? "0012" : "0042");
    f.rig.keys.Press(keys::F(9));
    f.rig.keys.Press(Key::Char('x'));
    if (!punch) f.line.IncomingAt(1000, "\r\nN10 X1\r\n%\r\n");
    EXPECT_EQ(f.Run(punch ? PunchFromDisk : LoadFromMachine), Rig::End::Returned);
    ASSERT_GE(f.rig.ErrorTones(), 1);
    EXPECT_EQ(f.rig.AtTone(f.rig.atTone.size() - 1, 10, 33, 14), "I/O ERROR # 57");
    ScanState st;
    st.mode = ScanMode::Scanning;
    f.rig.Run([&](Platform&) {
      LeaveToScanning(f.h, st);
      try {
        std::ignore = ScanPass(f.h, st);
        ADD_FAILURE() << "the pass went on without the line";
      } catch (const HostFault& fault) {
        ASSERT_TRUE(LineWentAway(f.h, fault));
        LoseLine(f.h, st);
      }
    });
    EXPECT_TRUE(f.h.lineLost);
    EXPECT_EQ(f.rig.Read("ACTIVITY").find("Controller line lost"), 0u) << f.rig.Read("ACTIVITY");
  }
}

// A load takes the whole end of block of its tape's last line, and nothing
// the port held before it: a second tape that begins with "%" CR LF stores
// its blocks.
TEST(StationLoad, ALoadLeavesNothingBehindAndTakesNothingFromBefore) {
  Station f;
  f.Program("0012", {"OLD"});
  f.line.IncomingAt(0, Wire(0, "T0001\r\n"));  // sent before the load
  f.LoadKeysOver("0012");
  f.LoadKeysOver("0012");
  f.rig.Run([&](Platform& p) {
    f.line.IncomingAt(p.clock->Millis() + 1000, Wire(0, "\r\nN10 X1\r\n%\r\n"));
    LoadFromMachine(f.h, f.settings);
    EXPECT_EQ(f.Blocks("0012"), std::vector<std::string>{"N10 X1"});
    EXPECT_EQ(f.line.Waiting(), 0) << "the LF after the last CR was taken";
    f.line.IncomingAt(p.clock->Millis() + 1000, Wire(0, "%\r\nN10 Y2\r\n%\r\n"));
    LoadFromMachine(f.h, f.settings);
  });
  EXPECT_EQ(f.Blocks("0012"), std::vector<std::string>{"N10 Y2"});
  // Each load kept what it replaced: the first the old program, the second the first load.
  const std::vector<Version> kept = test::KeptVersions(f.rig.dos.get(), "0012");
  ASSERT_EQ(kept.size(), 2U);
  EXPECT_EQ(kept[1].file, FormatProgram(": 0012 (PART)", {"OLD"}));
  EXPECT_EQ(kept[0].file, FormatProgram(": 0012 (INPUT VIA RS-232 ON 06-15-1987)", {"N10 X1"}));
  for (const Version& v : kept) {
    EXPECT_EQ(v.program, "station");
    EXPECT_EQ(v.kind, ChangeKind::Loaded);
  }
}

// ESC while a tape keeps running ends the load: the reader is stopped and
// the program on the disk stays.
TEST(StationLoad, EscEndsARunningTapeAndKeepsTheProgram) {
  Station f;
  f.Program("0042", {"OLD"});
  f.LoadKeysOver("0042");
  f.rig.keys.Timed(3000, keys::Esc());
  f.line.IncomingAt(1000, Wire(0, "\r\n"));
  for (int i = 0; i < 1000; ++i) f.line.IncomingAt(1000 + 20 * i, Wire(0, "N" + std::to_string(i) + " X1\r\n"));
  EXPECT_EQ(f.Run(LoadFromMachine), Rig::End::Returned);
  EXPECT_LT(f.rig.clock.Millis(), 10000) << "the load did not wait for the end of the tape";
  EXPECT_EQ(f.Blocks("0042"), std::vector<std::string>{"OLD"});
  EXPECT_EQ(f.line.SentBytes().back(), '\x93');
}

// A tape that the editor could not hold is refused with the capacity
// message once it has ended; nothing is stored. Blocks and characters.
TEST(StationLoad, ATapeOverTheEditorsLimitsIsRefusedWhole) {
  struct Case {
    int blocks;
    size_t length;
  };
  for (const Case c : {Case{1600, 3}, Case{300, 61}}) {
    Station f;
    f.Program("0042", {"OLD"});
    f.LoadKeysOver("0042");
    std::string tape = "\r\n";
    for (int i = 0; i < c.blocks; ++i) tape += std::string(c.length, 'X') + "\r\n";
    f.line.IncomingAt(1000, Wire(0, tape + "%\r\n"));
    bool shown = false;
    f.rig.p.display = nullptr;
    f.Run([&](DncHost& h, StationSettings& s) {
      LoadFromMachine(h, s);
      shown = f.rig.At(10, 20, 40) == "YOU ARE TRYING TO EXCEED MEMORY CAPACITY" &&
              f.rig.At(12, 23, 34) == "(1550 BLOCKS OR 16,500 CHARACTERS)";
    });
    EXPECT_TRUE(shown) << c.blocks;
    EXPECT_EQ(f.Blocks("0042"), std::vector<std::string>{"OLD"});
  }
}

TEST(StationLoad, BinaryCodeEndsAfterTenNuls) {
  Station f;
  const std::string data = std::string("AB\0\0C\x93\xff", 7) + Bytes(10, 0);
  f.rig.keys.Type("5");
  f.rig.keys.Line("0042");
  f.rig.keys.Press(keys::F(9));
  f.line.IncomingAt(500, data + "LATER");
  EXPECT_EQ(f.Run(LoadFromMachine), Rig::End::Returned);
  EXPECT_EQ(f.rig.Read("PROG0042"), data);
}

// A program punched and loaded back (the machine echoes the tape) is the same
// program, in either storing format.
TEST(StationLoad, PunchedProgramLoadsBackIdentical) {
  for (const bool quoted : {true, false}) {
    const std::vector<std::string> blocks = {"N10 G00 X1.5", "(NOTE)", "N20 M30"};
    Station f;
    f.settings.quotedFormat = quoted;
    f.Program("0012", blocks);
    if (!quoted) f.rig.File("PROG0012", FormatPlainProgram("0012", blocks));
    f.rig.keys.Type("1");
    f.rig.keys.Line("0012");
    f.rig.keys.Press(keys::F(9));
    f.Run(PunchFromDisk);
    const std::string tape = f.line.SentBytes().substr(Select(1).size());
    Station g;
    g.settings.quotedFormat = quoted;
    g.rig.keys.Type("1");
    g.rig.keys.Line("0077");
    g.rig.keys.Press(keys::F(9));
    g.line.IncomingAt(100, tape);
    g.Run(LoadFromMachine);
    const std::optional<ProgramText> got = ReadProgram(StationStore(g.rig.p, g.settings), "0077", false);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->blocks, blocks) << quoted;
  }
}

TEST(StationLoad, UsedNumberAsksBeforeReplacing) {
  Station f;
  f.Program("0042", {"OLD"});
  f.rig.keys.Type("1");
  f.rig.keys.Line("0042");
  f.rig.keys.Check([&] {
    EXPECT_EQ(f.rig.At(10, 19, 36), "PROGRAM NUMBER << 0042 >> IS ALREADY");
    EXPECT_EQ(f.rig.At(14, 37, 5), "(Y/N)");
  });
  f.rig.keys.Type("n");  // the browser again
  f.rig.keys.Press(keys::Esc());
  EXPECT_EQ(f.Run(LoadFromMachine), Rig::End::Returned);
  EXPECT_EQ(f.line.SentBytes(), "");
  EXPECT_EQ(ReadProgram(StationStore(f.rig.p, f.settings), "0042", false)->blocks, std::vector<std::string>{"OLD"});
}

// ---- F10 from scanning ----

// Scanning -> F10 -> menu -> editor -> F10 -> menu -> F10 -> scanning, many
// times: every return sweeps the buffers, the data drive stays, and the
// stack does not grow.
TEST(EditorSide, RoundTripsFromScanningKeepTheStackFlat) {
  test::DncRig r(test::DncData(2));
  StationSettings settings;
  int visits = 0;
  r.h.editorSide = [&](DncHost& h) {
    ++visits;
    RunEditorSide(h, settings);
  };
  std::string contents;
  test::WriteProgramFile(r.rig, contents, "0001", "ONE", {"N1"});
  const int trips = 1000;
  for (int i = 0; i < trips; ++i) {
    r.rig.keys.Polled(1, keys::F(10));
    if (i == 0) r.rig.keys.Check([&] { EXPECT_EQ(r.rig.At(5, 33, 14), "TORVAL  EDITOR"); });
    r.rig.keys.Type("1");
    r.rig.keys.Line("0001");
    r.rig.keys.Press(keys::F(10));  // the editor, unchanged: straight back
    r.rig.keys.Press(keys::F(10));  // the menu: back to scanning
  }
  r.rig.keys.Polled(2, Key::Char('3'));
  EXPECT_EQ(RunDncHost(r.h), 0);
  EXPECT_EQ(visits, trips);
  EXPECT_EQ(std::count(r.line.polls.begin(), r.line.polls.end(), 8), trips) << "a sweep after every visit";
  ASSERT_GT(r.line.depths.size(), 3000u);
  const size_t third = r.line.depths.size() / 3;
  const uintptr_t early = *std::min_element(r.line.depths.begin(), r.line.depths.begin() + third);
  const uintptr_t late = *std::min_element(r.line.depths.end() - third, r.line.depths.end());
  EXPECT_EQ(early, late);
}

}  // namespace
}  // namespace ncw
