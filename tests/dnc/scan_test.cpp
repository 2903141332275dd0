#include "dnc/scan.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dnc/activity_log.h"
#include "dnc_rig.h"
#include "doubles/held_files.h"
#include "host_fixture.h"
#include "platform/errors.h"
#include "platform/shared_disk.h"
#include "store/transaction.h"

namespace ncw {
namespace {

using test::DncData;
using test::DncRig;

// Makes n passes that must all end in Next. The ASSERT leaves this helper and not the calling
// test, and a HostFault passes through to the caller.
void Passes(DncRig& r, ScanState& st, int n) {
  for (int i = 0; i < n; ++i) ASSERT_EQ(ScanPass(r.h, st), PassEnd::Next);
}

TEST(DncScan, StartMenuPanelStandsAfterTenPasses) {
  DncRig r(DncData(3));
  ScanState st;
  EnterScanLoop(r.h, st);
  EXPECT_EQ(r.rig.At(25, 5, 70), std::string(kScanLegend));
  Passes(r, st, 10);
  EXPECT_EQ(r.rig.At(14, 20, 42), "1    Display TORVAL demonstration messages");
  EXPECT_EQ(r.rig.At(15, 20, 43), "2    Simulate actual DNC commands from CNCs");
  EXPECT_EQ(r.rig.At(16, 20, 42), "3    Exit & return to DOS operating system");
  EXPECT_EQ(r.rig.At(18, 20, 39), "       Press number keys 1 thru 3      ");
  // The counter stands at 1 when the loop is entered and goes up by one a pass, so ten passes
  // leave 11.
  EXPECT_EQ(st.panelCounter, 11);
}

TEST(DncScan, DigitTwoSwitchesToTheScanningPanel) {
  DncRig r(DncData(3));
  ScanState st;
  EnterScanLoop(r.h, st);
  r.rig.keys.Polled(1, Key::Char('2'));
  // Twelve passes leave enough turns after the switch for the new panel to be drawn in full.
  Passes(r, st, 12);
  EXPECT_EQ(st.mode, ScanMode::Scanning);
  EXPECT_EQ(st.pressedDigit, 0);  // taken by the menu: it serves no port
  EXPECT_EQ(r.rig.At(14, 18, 44), "  TORVAL is now actively scanning for inputs");
  EXPECT_EQ(r.rig.At(18, 18, 42), "     Press ESC key to return to first menu");
}

TEST(DncScan, ThreePortsAreVisitedInTurnAndEachShown) {
  DncRig r(DncData(3));
  ScanState st;
  EnterScanLoop(r.h, st);
  Passes(r, st, 2);
  EXPECT_EQ(r.rig.At(1, 78, 3), " 2 ");
  Passes(r, st, 5);
  EXPECT_EQ(r.line.polls, (std::vector<int>{1, 2, 3, 1, 2, 3, 1}));
  EXPECT_EQ(r.line.SentBytes().substr(0, 6),
            "\x14"
            "1\r\x14"
            "2\r");
}

TEST(DncScan, ADigitForAPortNotConfiguredIsNeverServed) {
  // With three ports configured, 5 is a port of the controller without a record, and 9 is beyond
  // its eight ports.
  for (char digit : {'5', '9'}) {
    DncRig r(DncData(3));
    ScanState st;
    st.mode = ScanMode::Scanning;
    EnterScanLoop(r.h, st);
    r.rig.keys.Polled(1, Key::Char(digit));
    Passes(r, st, 30);  // a served request would wait for the operator's line and end the script
    // The digit stays pending because its port never gets a turn, while each of the 30 passes
    // still polls.
    EXPECT_EQ(st.pressedDigit, digit - '0');
    EXPECT_EQ(r.line.polls.size(), 30u);
  }
}

TEST(DncScan, DataFromAMachineOnAPortNotConfiguredIsThrownAway) {
  DncRig r(DncData(0));
  ScanState st;
  st.mode = ScanMode::Scanning;
  EnterScanLoop(r.h, st);
  // The S would be a cycle start on a configured port. Here it must not even bring up the
  // detection screen, whose text would begin in row 2.
  r.line.held[1] = "S\r\n";
  Passes(r, st, 3);
  EXPECT_EQ(r.rig.At(2, 1, 6), std::string(6, ' '));  // no detection screen
}

TEST(DncScan, ThreeInTheStartMenuOrCtrlBreakAnywhereEnds) {
  struct Case {
    ScanMode mode;
    Key key;
    PassEnd end;
  };
  for (const Case& c :
       {Case{ScanMode::StartMenu, Key::Char('3'), PassEnd::Exit},
        Case{ScanMode::Scanning, Key::Char('3'), PassEnd::Next}, Case{ScanMode::StartMenu, Key::Char(3), PassEnd::Exit},
        Case{ScanMode::Scanning, Key::Char(3), PassEnd::Exit}}) {
    DncRig r(DncData(2));
    ScanState st;
    st.mode = c.mode;
    EnterScanLoop(r.h, st);
    r.rig.keys.Polled(1, c.key);
    EXPECT_EQ(ScanPass(r.h, st), c.end) << int(c.key.ch);
    if (c.end == PassEnd::Exit) {
      EXPECT_EQ(r.rig.Row(25), "") << "the screen is cleared";
    }
  }
}

// Where no request can be served (the start menu, a port not configured) a
// machine that keeps sending does not make the loop run faster: each pass
// still waits its 100 units.
TEST(DncScan, DataThatCannotBeServedDoesNotHurryTheLoop) {
  struct Case {
    ScanMode mode;
    int ports;
  };
  for (const Case& c : {Case{ScanMode::StartMenu, 2}, Case{ScanMode::Scanning, 0}}) {
    DncRig r(DncData(c.ports));
    r.line.chatter = "G1";
    ScanState st;
    st.mode = c.mode;
    EnterScanLoop(r.h, st);
    const int64_t start = r.rig.clock.Millis();
    Passes(r, st, 20);
    // Twenty passes must take at least 2000 ms on the virtual clock, even though every poll brings
    // data.
    EXPECT_GE(r.rig.clock.Millis() - start, 20 * 100) << c.ports;
  }
}

TEST(DncScan, EscReturnsToTheStartMenuAndBlanksRowTwenty) {
  DncRig r(DncData(2));
  ScanState st;
  st.mode = ScanMode::Scanning;
  EnterScanLoop(r.h, st);
  r.rig.p.screen.PutText(20, 13, "something");
  r.rig.keys.Polled(1, keys::Esc());
  // One pass takes the ESC and the ten after it draw the menu panel again, whose first entry is
  // checked in row 14.
  Passes(r, st, 11);
  EXPECT_EQ(st.mode, ScanMode::StartMenu);
  EXPECT_EQ(r.rig.At(20, 13, 9), "         ");
  EXPECT_EQ(r.rig.At(14, 20, 1), "1");
}

TEST(DncScan, MessagesFileShowsFiveLinesAtATimeThenScans) {
  DncRig r(DncData(2));
  std::string text;
  for (int i = 1; i <= 7; ++i) text += "Message line " + std::to_string(i) + "\r\n";
  r.rig.File("MESSAGES", text);
  ScanState st;
  EnterScanLoop(r.h, st);
  r.rig.keys.Polled(1, Key::Char('1'));
  // Checks are queued between the keys, so this one runs with the first five lines on rows 14 to
  // 18, before the space that turns the page.
  r.rig.keys.Check([&] {
    EXPECT_EQ(r.rig.At(14, 7, 14), "Message line 1");
    EXPECT_EQ(r.rig.At(18, 7, 14), "Message line 5");
    EXPECT_EQ(r.rig.At(20, 13, 55), "Press any key to continue -- Press ESC to stop messages");
  });
  r.rig.keys.Press(Key::Char(' '));
  r.rig.keys.Check([&] {
    EXPECT_EQ(r.rig.At(15, 7, 14), "Message line 7");
    EXPECT_EQ(r.rig.At(16, 1, 20), std::string(20, ' '));
  });
  r.rig.keys.Press(Key::Char(' '));
  Passes(r, st, 2);
  // After the last page the loop goes on in scanning mode, not back to the menu, and the prompt in
  // row 20 is wiped.
  EXPECT_EQ(st.mode, ScanMode::Scanning);
  EXPECT_EQ(r.rig.At(20, 13, 20), std::string(20, ' '));
}

TEST(DncScan, NoMessagesFileMakesEntryOneDoNothing) {
  DncRig r(DncData(2));
  ScanState st;
  EnterScanLoop(r.h, st);
  r.rig.keys.Polled(1, Key::Char('1'));
  Passes(r, st, 3);
  // Without the file the key is simply used up, and the host must not slip into scanning.
  EXPECT_EQ(st.mode, ScanMode::StartMenu);
}

// A simulated request on port 2, typed at the prompt; returns the log file.
struct Served {
  std::string log;
  std::string time;  // the clock when the request was entered
};
// Presses digit 2 while scanning, types the command at the prompt and makes three passes: port 1
// is polled, port 2 serves the request, port 3 follows. The given lines must configure port 2, and
// the log is read back under the name ACTIVITY, empty if no such file was written.
Served Simulate(const std::string& command, std::vector<std::string> lines = DncData(3, "ACTIVITY")) {
  DncRig r(lines);
  ScanState st;
  st.mode = ScanMode::Scanning;
  EnterScanLoop(r.h, st);
  Served s;
  r.rig.keys.Polled(1, Key::Char('2'));
  r.rig.keys.Check([&] {
    EXPECT_EQ(r.rig.At(2, 1, 42), "TORVAL detected data coming in on port # 2");
    EXPECT_NE(r.rig.Dump().find("Rxxxx     Request to store program xxxx"), std::string::npos);
  });
  r.rig.keys.Type(command);
  // The time is taken just before Enter, because serving the request moves the clock on and the
  // log entry carries the time of entry.
  r.rig.keys.Check([&] { s.time = r.rig.clock.Time(); });
  r.rig.keys.Press(keys::Enter());
  Passes(r, st, 3);
  // Rebuilding the screen sets the counter back to 1, and the pass on port 3 makes it 2.
  EXPECT_EQ(st.panelCounter, 1 + 1) << "the screen was rebuilt and one pass made";
  s.log = r.rig.Has("ACTIVITY") ? r.rig.Read("ACTIVITY") : "";
  return s;
}

TEST(DncScan, SimulatedReportsAreLoggedByteForByte) {
  struct Case {
    std::string command;
    std::string entry;
    bool updating;
  };
  for (const Case& c :
       {Case{"s", "Beginning of cycle :  ", true}, Case{"F", "Finish of cycle :     ", true},
        Case{"D12.3456", "Probed dimension 12.3456", true}, Case{"D-1.25", "Probed dimension -1.25", true}}) {
    const Served s = Simulate(c.command);
    std::string entry = c.entry + std::string(30 - c.entry.size(), ' ') + "06-15-1987  " + s.time;
    EXPECT_EQ(s.log, "Port 2:" + entry + "\r\n") << c.command;
  }
}

TEST(DncScan, SimulatedTransfersAreServedAndLogged) {
  struct Case {
    std::string command;
    std::vector<std::string> logged;  // the texts after "Port 2:", in order
  };
  for (const Case& c : {Case{"T0007", {"Request for file 0007", "File not found"}},
                        Case{"PR0005", {"Request to store 0005", "Time out - no files transferred"}},
                        Case{"P", {"Request for directory ", "File not found"}}}) {
    const std::string log = Simulate(c.command).log;
    size_t at = 0;
    for (const std::string& text : c.logged) {
      // Each search starts at the previous match, so the texts must stand in the log in the order
      // listed. Once one is missing, the later ones are not found either.
      at = log.find("Port 2:" + text, at);
      EXPECT_NE(at, std::string::npos) << c.command << ": " << text << "\n" << log;
    }
  }
}

TEST(DncScan, ATransmitRequestSendsTheProgramOnTheLine) {
  DncRig r(DncData(2, "ACTIVITY"));
  r.rig.File("PROG0012", "N10 G00\r\nN20 M30\r\n");
  ScanState st;
  st.mode = ScanMode::Scanning;
  EnterScanLoop(r.h, st);
  r.rig.keys.Polled(1, Key::Char('1'));
  r.rig.keys.Line("t12");
  Passes(r, st, 1);
  // The program goes out between a leading end of block and a closing % line, all in even parity,
  // the form of tape code 0.
  EXPECT_NE(r.line.SentBytes().find(test::Wire(0, "\r\nN10 G00\r\nN20 M30\r\n%\r\n")), std::string::npos);
  const std::string log = r.rig.Read("ACTIVITY");
  EXPECT_EQ(log.substr(0, 28), "Port 1:Request for file 0012");
  EXPECT_NE(log.find("Port 1:Program 0012 transmitted\r\n"), std::string::npos) << log;
}

TEST(DncScan, AnEmptyCommandGoesBackToPortOne) {
  DncRig r(DncData(3));
  ScanState st;
  st.mode = ScanMode::Scanning;
  EnterScanLoop(r.h, st);
  // The digit waits for its port's turn: ports 1 and 2 are polled first, and the prompt comes in
  // the third pass.
  r.rig.keys.Polled(1, Key::Char('3'));
  r.rig.keys.Press(keys::Enter());
  Passes(r, st, 4);
  EXPECT_EQ(r.line.polls, (std::vector<int>{1, 2, 3, 1}));
}

TEST(DncScan, ARequestWithoutACommandIsToldAndAskedAgain) {
  DncRig r(DncData(2));
  ScanState st;
  st.mode = ScanMode::Scanning;
  EnterScanLoop(r.h, st);
  r.rig.keys.Polled(1, Key::Char('1'));
  // The text holds no command character, so the host sounds one error tone and prompts again. The
  // empty Enter further down then ends the request, without which the pass would go on asking.
  r.rig.keys.Line("g90");
  r.rig.keys.Check([&] {  // asked again, on a fresh detection screen
    EXPECT_EQ(r.rig.ErrorTones(), 1);
    EXPECT_EQ(r.rig.At(2, 1, 42), "TORVAL detected data coming in on port # 1");
  });
  r.rig.keys.Press(keys::Enter());
  Passes(r, st, 1);
}

TEST(DncScan, ARequestFromAMachineIsReadAfterThePoll) {
  DncRig r(DncData(3, "ACTIVITY"));
  ScanState st;
  st.mode = ScanMode::Scanning;
  EnterScanLoop(r.h, st);
  r.line.held[3] = "\xd3\x8d\x0a";  // S CR LF in even parity
  // The controller holds the bytes of port 3 until that port is polled, so the first two passes
  // find nothing to serve.
  Passes(r, st, 3);
  EXPECT_EQ(r.line.polls, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(r.rig.Read("ACTIVITY").substr(0, 29), "Port 3:Beginning of cycle :  ");
  Passes(r, st, 1);
  EXPECT_EQ(r.line.polls.back(), 1) << "after a served request the loop goes on with the next port";
}

// A machine whose next request comes while its port is still open after the
// last one (here during the log wait after the transmit): it reaches the host at
// once, is kept while the other ports have their turn, and is served at the
// port's next turn, not thrown away.
TEST(DncScan, ARequestSentRightAfterATransferIsServedAtThePortsNextTurn) {
  DncRig r(DncData(3, "ACTIVITY"));
  r.rig.File("PROG0012", "N10 G00\r\n");
  ScanState st;
  st.mode = ScanMode::Scanning;
  EnterScanLoop(r.h, st);
  r.line.held[1] = test::Wire(0, "T0012\r\n");
  r.line.onPoll = [&](int port) {
    if (port == 1 && r.line.polls.size() == 1) r.line.IncomingAt(r.rig.clock.Millis() + 9000, test::Wire(0, "S\r\n"));
  };
  Passes(r, st, 3);
  EXPECT_EQ(r.line.polls, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(r.rig.Read("ACTIVITY").find("Port 1:Beginning of cycle :  "), std::string::npos);
  Passes(r, st, 1);
  const std::string log = r.rig.Read("ACTIVITY");
  EXPECT_NE(log.find("Port 1:Program 0012 transmitted"), std::string::npos) << log;
  EXPECT_NE(log.find("Port 1:Beginning of cycle :  "), std::string::npos) << log;
}

// A machine whose tape runs on past the host's limit and has no end of record
// yet: the store is given up and logged once, what the tape goes on sending is
// thrown away at the port's turns without a request made of it, another
// machine is served meanwhile, and once the end of record has come the
// machine's next request is served.
TEST(DncScan, ATapePastTheLimitHoldsNoOneUpAndNoneOfItIsARequest) {
  DncRig r(DncData(2, "ACTIVITY"));
  r.h.maxReceivedProgram = 1000;
  r.rig.File("PROG0012", "N10 G00\r\n");
  r.rig.File("PROG0020", "N10 OLD\r\n");
  ScanState st;
  st.mode = ScanMode::Scanning;
  EnterScanLoop(r.h, st);
  auto lines = [](int n) {
    std::string tape;
    for (int i = 0; i < n; ++i)
      tape += "N" + std::to_string(i) + " G01 X1.2345 Y2.3456 Z-.125 F20. (A LINE OF THE TAPE)\r\n";
    return test::Wire(0, tape);
  };
  r.line.held[2] = test::Wire(0, "R0020\r\n") + lines(40);
  int turns = 0;
  r.line.onPoll = [&](int port) {
    if (port != 2) return;
    ++turns;
    if (turns == 2) r.line.held[1] += test::Wire(0, "T0012\r\n");
    if (turns < 5) r.line.held[2] += lines(20);  // the tape goes on
    if (turns == 5) r.line.held[2] += lines(3) + test::Wire(0, "%\r\nS\r\n");
  };
  Passes(r, st, 14);
  const std::string log = r.rig.Read("ACTIVITY");
  EXPECT_NE(log.find("Port 1:Program 0012 transmitted"), std::string::npos) << log;
  EXPECT_EQ(log.find("Port 2:Program 0020 too large - not stored"),
            log.rfind("Port 2:Program 0020 too large - not stored"))
      << log;
  EXPECT_NE(log.find("Port 2:Program 0020 too large - not stored"), std::string::npos) << log;
  EXPECT_NE(log.find("Port 2:Beginning of cycle"), std::string::npos) << "served after the tape" << log;
  EXPECT_EQ(log.find("Port 2:Line without end of block"), std::string::npos) << log;
  EXPECT_EQ(r.rig.Read("PROG0020"), "N10 OLD\r\n");
  EXPECT_FALSE(r.h.portState[2].skippingTape);
  std::string shown;
  for (int row = 1; row <= 25; ++row) shown += r.rig.Row(row) + "\n";
  EXPECT_EQ(shown.find("does not contain"), std::string::npos) << shown;
}

// A machine whose next request comes while the host is still sending it a
// program: the host's flow check reads it, and it is kept, in order, and
// served at the port's next turn rather than lost.
TEST(DncScan, ARequestSentWhileAProgramGoesOutIsServedAfterIt) {
  DncRig r(DncData(3, "ACTIVITY"));
  std::string program;
  // The hundred lines come to 1492 characters, about a second and a half at 960 characters a
  // second, so 700 ms into the sending falls near the middle.
  for (int i = 1; i <= 100; ++i) program += "N" + std::to_string(i * 10) + " G01 X1.5\r\n";
  r.rig.File("PROG0012", program);
  ScanState st;
  st.mode = ScanMode::Scanning;
  EnterScanLoop(r.h, st);
  r.line.held[1] = test::Wire(0, "T0012\r\n");
  int64_t sendingAt = -1;
  r.line.onPoll = [&](int port) {
    if (port == 1 && r.line.polls.size() == 1) {
      // The serve wait (1000 units) and the transfer delay, then 1500
      // characters at 9600 baud:
      // half way through.
      sendingAt = r.rig.clock.Millis() + 1000 + kTransferDelayUnits + 700;
      r.line.IncomingAt(sendingAt, test::Wire(0, "S\r\n"));
    }
  };
  Passes(r, st, 1);
  // Still -1 if the callback was never reached, in which case the checks below would prove
  // nothing.
  ASSERT_GT(sendingAt, 0);
  const std::string log = r.rig.Read("ACTIVITY");
  ASSERT_NE(log.find("Port 1:Program 0012 transmitted"), std::string::npos) << log;
  EXPECT_EQ(log.find("Port 1:Beginning of cycle"), std::string::npos) << "not before the program is out";
  // Ports 2 and 3 have their turns first, and the third pass comes back to port 1 with the kept
  // request.
  Passes(r, st, 3);
  EXPECT_NE(r.rig.Read("ACTIVITY").find("Port 1:Beginning of cycle"), std::string::npos) << r.rig.Read("ACTIVITY");
}

// A machine on an EIA port: its request is read through the EIA receive
// column and the reply goes out in EIA, ended by the EIA end of block.
TEST(DncScan, AnEiaMachineIsReadAndAnsweredInEia) {
  DncRig r(DncData(2, "ACTIVITY"));
  r.h.config.Port(2).tapeColumn = kHostEia;
  ScanState st;
  st.mode = ScanMode::Scanning;
  EnterScanLoop(r.h, st);
  r.line.held[2] = test::Wire(3, "T12\n");
  Passes(r, st, 2);
  EXPECT_EQ(r.rig.Read("ACTIVITY").substr(0, 28), "Port 2:Request for file 0012");
  EXPECT_NE(r.line.SentBytes().find(test::Wire(3, "\n(PROGRAM 0012 NOT FOUND)\n%\n")), std::string::npos);
}

TEST(DncScan, DataWithAMarkerFromAMachineIsStoredAsThatProgram) {
  DncRig r(DncData(2, "ACTIVITY", "O"));
  ScanState st;
  st.mode = ScanMode::Scanning;
  EnterScanLoop(r.h, st);
  // The line begins with the port's marker O, so it counts as program data, and the digits after
  // the marker give the program number 1234.
  r.line.held[2] = test::Wire(0, "O1234 G90\r\nN10 X1\r\n%\r\n");
  Passes(r, st, 2);
  const std::string log = r.rig.Read("ACTIVITY");
  EXPECT_EQ(log.find("Request to store"), std::string::npos) << "no store request was made";
  EXPECT_NE(log.find("Port 2:Program 1234 received"), std::string::npos) << log;
  ASSERT_TRUE(r.rig.Has("PROG1234"));
  const std::string program = r.rig.Read("PROG1234");
  EXPECT_NE(program.find("O1234 G90"), std::string::npos) << "the line with the marker is the program's first";
  EXPECT_NE(program.find("N10 X1"), std::string::npos);
}

// A marker before a number that is not four digits ("%S" with the marker
// "%", whose "%" is the end of record too) starts no program: nothing is
// stored, and the lines after it are requests of their own.
TEST(DncScan, AMarkerBeforeANumberOfLettersStoresNothing) {
  DncRig r(DncData(2, "ACTIVITY", "%"));
  ScanState st;
  st.mode = ScanMode::Scanning;
  EnterScanLoop(r.h, st);
  r.line.held[2] = test::Wire(0, "\x14%S\r\nX\r\nD12\r\n");
  Passes(r, st, 2 * 3);
  const std::string log = r.rig.Read("ACTIVITY");
  EXPECT_EQ(log.find("received"), std::string::npos) << log;
  EXPECT_FALSE(r.rig.Has("PROG000S"));
  EXPECT_FALSE(r.rig.Has("CONTENTS"));
  EXPECT_NE(log.find("Port 2:Probed dimension"), std::string::npos) << log;
}

// An empty program stored in the plain form reads back as the one empty
// block its record counts.
TEST(DncScan, AnEmptyProgramInThePlainFormReadsBackAsItsCount) {
  DncRig r(DncData(2, "ACTIVITY", "%"));
  ScanState st;
  st.mode = ScanMode::Scanning;
  EnterScanLoop(r.h, st);
  r.line.held[2] = test::Wire(0, "\x14%0007\r\n");
  Passes(r, st, 2);
  ASSERT_TRUE(r.rig.Has("PROG0007")) << r.rig.Read("ACTIVITY");
  std::vector<DirRecord> records;
  ASSERT_EQ(ReadDirectory({r.rig.dos.get(), ""}, records), kOk);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].count, 1);
  const std::optional<ProgramText> text = ReadProgram({r.rig.dos.get(), ""}, "0007");
  ASSERT_TRUE(text);
  EXPECT_EQ(CharacterCount(text->blocks), records[0].count);
}

TEST(DncScan, DiskErrorWarnsWithTheRequestsDriveAndScanningGoesOn) {
  struct Case {
    std::string command;
    int place;
    std::string warning;
  };
  // The log is what sits on drive Z:, yet the warning names a drive of the port: the receive drive
  // B: for a cycle report, the send drive A: for a transmit request.
  for (const Case& c : {Case{"S", place::kCycleStart, "WARNING!  DRIVE B: NOT READY or DISK FULL"},
                        Case{"T0001", place::kTransmit, "WARNING!  DRIVE A: NOT READY or DISK FULL"}}) {
    DncRig r(DncData(2, "Z:ACTIVITY"));  // drive Z: is not ready
    r.h.config.Port(1).receiveDrive = "B:";
    r.h.config.Port(1).sendDrive = "A:";
    ScanState st;
    st.mode = ScanMode::Scanning;
    EnterScanLoop(r.h, st);
    r.rig.keys.Polled(1, Key::Char('1'));
    r.rig.keys.Line(c.command);
    try {
      Passes(r, st, 1);
      ADD_FAILURE() << "no fault";
    } catch (const HostFault& f) {
      EXPECT_EQ(f.error, kDiskNotReady);
      EXPECT_EQ(f.place, c.place);
      EXPECT_EQ(FatalError(r.h, st, f), FatalOutcome::Restart);
    }
    EXPECT_EQ(r.rig.At(10, 19, 41), c.warning) << c.command;
    // 0x8F is the blink bit 0x80 plus foreground 15 on background 0.
    EXPECT_EQ(r.rig.AttrAt(10, 19), 0x8F) << "blinking bright white on black";
    EXPECT_EQ(r.rig.At(25, 5, 70), std::string(kScanLegend));
    EXPECT_EQ(r.rig.ErrorTones(), 1);
    // The fault cut the turn of port 1 short, so the restarted loop polls that port again instead
    // of moving to port 2.
    Passes(r, st, 1);
    EXPECT_EQ(r.line.polls.back(), 1) << "the same port";
    EXPECT_EQ(r.rig.At(10, 19, 8), "WARNING!") << "the screen is not rebuilt";
  }
}

// A log on a write-protected disk: the machine's request is served, then
// the disk warning shows, and the next request is served too.
TEST(DncScan, AReadOnlyLogLosesItsEntriesAndServesTheRequests) {
  DncRig r(DncData(2, "ACTIVITY"));
  r.rig.File("ACTIVITY", "");
  std::filesystem::permissions(r.rig.c / "ACTIVITY", std::filesystem::perms::owner_read);
  r.rig.File("PROG0012", "N10 G00\r\n");
  ScanState st;
  st.mode = ScanMode::Scanning;
  EnterScanLoop(r.h, st);
  r.line.held[1] = test::Wire(0, "T0012\r\n");
  // The program is already on the line when the log write fails; the check after this one shows
  // that the fault does not cost the machine its reply.
  EXPECT_THROW(Passes(r, st, 1), HostFault);
  EXPECT_NE(r.line.SentBytes().find(test::Wire(0, "\r\nN10 G00\r\n%\r\n")), std::string::npos);
  r.line.held[2] = test::Wire(0, "R0013\r\nN20 X1\r\n%\r\n");
  try {
    // The first pass repeats port 1, whose turn the fault ended, and the second serves the store
    // on port 2 and then fails on the log again.
    Passes(r, st, 2);
    ADD_FAILURE() << "no warning";
  } catch (const HostFault& f) {
    EXPECT_EQ(f.error, kPermissionDenied);
    EXPECT_EQ(FatalError(r.h, st, f), FatalOutcome::Restart);
  }
  EXPECT_EQ(r.rig.At(10, 19, 8), "WARNING!");
  EXPECT_EQ(r.rig.Read("PROG0013"), "N20 X1\r");
  EXPECT_EQ(r.rig.Read("ACTIVITY"), "");
}

TEST(DncScan, SameErrorAtTheSamePlaceWithinTheMinuteStopsTheHost) {
  struct Case {
    int m1, s1, m2, s2;
    FatalOutcome second;
  };
  // What counts is the minute on the clock, not sixty seconds gone by: 10:15:05 and 10:15:50 share
  // a minute and stop the host, while 10:15:50 and 10:16:05 are just 15 seconds apart and restart
  // it.
  for (const Case& c : {Case{15, 5, 15, 50, FatalOutcome::Stop}, Case{15, 50, 16, 5, FatalOutcome::Restart}}) {
    DncRig r(DncData(2, "ACTIVITY"));
    ScanState st;
    r.rig.clock.Set(1987, 6, 15, 10, c.m1, c.s1);
    EXPECT_EQ(FatalError(r.h, st, HostFault{62, 400, ""}), FatalOutcome::Restart);
    // A different error replaces the one remembered, so the 62 that follows counts as a first one
    // again although it falls in the same minute.
    EXPECT_EQ(FatalError(r.h, st, HostFault{57, 400, ""}), FatalOutcome::Restart) << "another error in between";
    r.rig.clock.Set(1987, 6, 15, 10, c.m1, c.s1);
    FatalError(r.h, st, HostFault{62, 400, ""});  // the first of the pair
    r.rig.clock.Set(1987, 6, 15, 10, c.m2, c.s2);
    EXPECT_EQ(FatalError(r.h, st, HostFault{62, 400, ""}), c.second);
    const std::string log = r.rig.Read("ACTIVITY");
    EXPECT_NE(log.find("DNC system error # 62 on line 400\r\n"), std::string::npos);
    EXPECT_NE(log.find("Automatic re-start at 10:"), std::string::npos);
    // In the Restart case a missing stop line also proves that none of the earlier calls, whose
    // results are not all checked, gave up.
    const bool stopped = log.find("Second fatal error within 1 minute - no restart\r\n") != std::string::npos;
    EXPECT_EQ(stopped, c.second == FatalOutcome::Stop);
  }
}

TEST(DncScan, ALineFaultThatComesBackWithinTheMinuteEndsTheLoop) {
  DncRig r(DncData(2, "ACTIVITY"));
  ScanState st;
  EnterScanLoop(r.h, st);
  r.line.FailWriteAfter(0, kDeviceFault);
  EXPECT_EQ(ScanLoop(r.h, st), kFatalStopStatus);
  const std::string log = r.rig.Read("ACTIVITY");
  const std::string error =
      "DNC system error # 25 on line" + std::to_string(place::kSelectPort).insert(0, " ") + "\r\n";
  ASSERT_EQ(log.find(error), 0u) << log;
  const size_t restart = log.find("Automatic re-start at 08:00:0");
  ASSERT_NE(restart, std::string::npos) << log;
  EXPECT_EQ(log.substr(log.find("\r\n", restart) + 2), error + "Second fatal error within 1 minute - no restart\r\n");
}

// Bytes machine 1 sent while its port was open that were still on their way
// from the controller when the host selected port 2 (they come 3 ms after
// the select) are machine 1's: kept for its next turn, never taken for a
// request of port 2, whose own request is served.
TEST(DncScan, BytesOnTheirWayAtAPortSwitchStayWithThePortThatSentThem) {
  DncRig r(DncData(2, "ACTIVITY"));
  r.rig.File("PROG0003", "N10 G00\r\n");
  ScanState st;
  st.mode = ScanMode::Scanning;
  EnterScanLoop(r.h, st);
  r.line.held[1] = test::Wire(0, "S\r\n");
  r.line.held[2] = test::Wire(0, "T0003\r\n");
  bool sent = false;
  r.line.onSelect = [&](int port) {
    if (port == 2 && !std::exchange(sent, true)) r.line.IncomingAt(r.rig.clock.Millis() + 3, test::Wire(0, "F\r\n"));
  };
  Passes(r, st, 3);
  ASSERT_TRUE(sent);
  EXPECT_EQ(r.line.polls, (std::vector<int>{1, 2, 1}));
  const std::string log = r.rig.Read("ACTIVITY");
  EXPECT_EQ(log.find("Port 2:Finish of cycle"), std::string::npos) << log;
  const size_t transmitted = log.find("Port 2:Program 0003 transmitted");
  ASSERT_NE(transmitted, std::string::npos) << log;
  EXPECT_NE(log.find("Port 1:Finish of cycle", transmitted), std::string::npos) << log;
}

// The line to the controller goes away (while the host scans, or in the
// middle of a program it sends) and comes back 30 seconds later: the loss and
// the return are logged once each and are no fatal error, the line is tried
// again every 5 seconds meanwhile, the buffers are swept, and a request of
// another machine is served on the line that came back.
TEST(DncScan, ALineThatGoesAwayIsWaitedForAndServesAgainWhenBack) {
  struct Case {
    const char* name;
    bool midTransfer;
  };
  for (const Case& c : {Case{"while scanning", false}, Case{"in the middle of a program", true}}) {
    SCOPED_TRACE(c.name);
    DncRig r(DncData(2, "ACTIVITY"));
    r.rig.File("PROG0012", "N10 G00 X1.\r\nN20 G01 X2.\r\nN30 M30\r\n");
    r.rig.File("PROG0020", "N10 G00 Z1.\r\n");
    ScanState st;
    st.mode = ScanMode::Scanning;
    EnterScanLoop(r.h, st);
    const int64_t start = r.rig.clock.Millis(), back = start + 30000;
    if (c.midTransfer) {
      r.line.held[1] = test::Wire(0, "T0012\r\n");
      r.line.onPoll = [&](int port) {
        if (port == 1 && r.line.polls.size() == 1) r.line.GoAwayAfterWriting(12, back);
      };
    } else {
      r.line.GoAwayAt(start + 1000, back);
    }
    bool asked = false;
    const auto polls = r.line.onPoll;
    r.line.onPoll = [&](int port) {
      if (polls) polls(port);
      if (port == 2 && r.rig.clock.Millis() >= back + 6000 && !std::exchange(asked, true))
        r.line.held[2] = test::Wire(0, "T0020\r\n");
    };
    r.rig.keys.Timed(70000, keys::Esc());
    r.rig.keys.Timed(1000, Key::Char('3'));
    EXPECT_EQ(ScanLoop(r.h, st), 0);
    const std::string log = r.rig.Read("ACTIVITY");
    EXPECT_EQ(log.find("DNC system error"), std::string::npos) << log;
    const size_t lost = log.find("Controller line lost          ");
    ASSERT_NE(lost, std::string::npos) << log;
    EXPECT_EQ(log.find("Controller line lost", lost + 1), std::string::npos) << "logged once: " << log;
    const size_t came = log.find("Controller line back          06-15-1987  08:00:3");
    ASSERT_NE(came, std::string::npos) << log;
    EXPECT_EQ(log.find("Controller line back", came + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("Program 0012 transmitted"), std::string::npos) << log;
    EXPECT_NE(log.find("Port 2:Program 0020 transmitted", came), std::string::npos) << log;
    EXPECT_NE(r.line.SentBytes().find(test::Wire(0, "N10 G00 Z1.\r\n%\r\n")), std::string::npos);
    // Tried again every 5 seconds while away (30 s, some of it spent logging
    // the loss), then open to the end.
    EXPECT_GE(r.line.opens().size(), 5u);
    EXPECT_LE(r.line.opens().size(), 8u);
    EXPECT_TRUE(r.line.IsOpen());
    // The sweep after it is back polls every port before the first scan.
    const std::vector<int> sweep{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_NE(std::search(r.line.polls.begin(), r.line.polls.end(), sweep.begin(), sweep.end()), r.line.polls.end());
  }
}

// While the line is away the scanning screen says so, no port is polled,
// and the keys work as ever: ESC to the start menu, F9 and F10 trapped.
TEST(DncScan, WhileTheLineIsAwayTheScreenSaysSoAndTheKeysWork) {
  DncRig r(DncData(2, "ACTIVITY"));
  ScanState st;
  st.mode = ScanMode::Scanning;
  EnterScanLoop(r.h, st);
  r.line.GoAwayAt(r.rig.clock.Millis());
  try {
    Passes(r, st, 1);
    FAIL() << "the pass went on without the line";
  } catch (const HostFault& f) {
    EXPECT_EQ(f.error, kDeviceIoError);
    ASSERT_TRUE(LineWentAway(r.h, f));
    LoseLine(r.h, st);
  }
  EXPECT_FALSE(r.line.IsOpen());
  EXPECT_FALSE(LineWentAway(r.h, HostFault{kDiskFull, place::kStore, "B:"})) << "a disk error stays one";
  const size_t polls = r.line.polls.size();
  const int64_t start = r.rig.clock.Millis();
  Passes(r, st, 12);
  EXPECT_EQ(r.rig.At(20, 13, kLineLostText.size()), kLineLostText);
  EXPECT_EQ(r.rig.At(14, 18, 44), "  TORVAL is now actively scanning for inputs") << "the panel stands";
  EXPECT_EQ(r.line.polls.size(), polls);
  // Once the panel stands a pass sleeps until the next try, not a poll's wait.
  Passes(r, st, 2);
  EXPECT_GE(r.rig.clock.Millis() - start, 2 * kLineRetryUnits - 1000);
  r.rig.keys.Polled(1, keys::Esc());
  Passes(r, st, 1);
  EXPECT_EQ(st.mode, ScanMode::StartMenu);
  for (const Key k : {keys::F(9), keys::F(10)}) {
    r.rig.keys.Timed(100, k);
    EXPECT_THROW(Passes(r, st, 3), KeyTrapped);
  }
  EXPECT_EQ(r.line.polls.size(), polls);
  const std::string log = r.rig.Read("ACTIVITY");
  EXPECT_EQ(log.find("Controller line lost"), 0u) << log;
  EXPECT_EQ(log.find("Controller line back"), std::string::npos) << log;
}

// A store the disk refuses is a condition of that one program: the disk
// warning shows and the refusal is logged, the old program stays, and the
// host scans on, also when it comes back within the minute. A lock of the
// data directory that another station holds is waited for only a little,
// and the program is kept to be stored later.
TEST(DncScan, AStoreTheDiskRefusesWarnsAndScanningGoesOn) {
  namespace fs = std::filesystem;
  static constexpr std::string_view kRefused = "Disk refused program 0030 - old one kept";
  struct Case {
    const char* what;
    std::function<void(const fs::path& dir, test::HeldFiles& writer)> make;
    std::string_view logged = kRefused;
  };
  const Case cases[] = {
      {"a directory", [](const fs::path& dir, test::HeldFiles&) { fs::create_directory(dir / "PROG0030"); }},
      {"a FIFO", [](const fs::path& dir, test::HeldFiles&) { ASSERT_EQ(mkfifo((dir / "PROG0030").c_str(), 0644), 0); }},
      {"a link to a directory",
       [](const fs::path& dir, test::HeldFiles&) {
         fs::create_directory(dir / "ELSEWHERE");
         fs::create_directory_symlink(dir / "ELSEWHERE", dir / "PROG0030");
       }},
      {"another writer's unfinished store",
       [](const fs::path& dir, test::HeldFiles& writer) {
         test::WriteHostFile(dir / "PROG0030", "N1\r\n");
         const std::string other = "OTHERHOST.4711";
         test::WriteHostFile(dir / StoreJournalName(other), "\"0030\",\"THEIRS\",3\r\n" + other + "\r\n");
         test::WriteHostFile(dir / StagedProgramName(other), "N2\r\n");
         ASSERT_TRUE(writer.HoldWriter(dir, other));
       }},
      {"the data directory's lock held by another station",
       [](const fs::path& dir, test::HeldFiles& station) {
         test::WriteHostFile(dir / std::string(SharedDisk::kLockFileName), "");
         ASSERT_TRUE(station.Hold(dir / std::string(SharedDisk::kLockFileName)));
       },
       "Disk busy - program 0030 kept to store later"},
  };
  for (const Case& c : cases) {
    DncRig r(DncData(2, "ACTIVITY"));
    test::HeldFiles writer;
    c.make(r.rig.c.path(), writer);
    r.rig.File("PROG0012", "N10 G00\r\n");
    ScanState st;
    st.mode = ScanMode::Scanning;
    EnterScanLoop(r.h, st);
    // Twice within the minute.
    for (int port : {1, 2}) {
      r.line.held[port] = test::Wire(0, "R0030\r\nN20 X1\r\n%\r\n");
      try {
        Passes(r, st, port == 1 ? 1 : 2);
        ADD_FAILURE() << c.what << ": no warning";
      } catch (const HostFault& f) {
        EXPECT_EQ(f.error, kPathAccessError) << c.what;
        EXPECT_EQ(FatalError(r.h, st, f), FatalOutcome::Restart) << c.what;
      }
      EXPECT_EQ(r.rig.At(10, 19, DiskWarningText("").size()), DiskWarningText("")) << c.what;
    }
    // And the next request is served.
    r.line.held[1] = test::Wire(0, "T0012\r\n");
    Passes(r, st, 3);
    EXPECT_NE(r.line.SentBytes().find(test::Wire(0, "\r\nN10 G00\r\n%\r\n")), std::string::npos) << c.what;
    const std::string log = r.rig.Read("ACTIVITY");
    for (const char* port : {"Port 1:", "Port 2:"})
      EXPECT_NE(log.find(port + std::string(c.logged) + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("DNC system error"), std::string::npos) << log;
    EXPECT_NE(log.find("Port 1:Request for file 0012"), std::string::npos) << log;
    std::error_code ec;
    if (fs::is_regular_file(r.rig.c / "PROG0030", ec)) {
      EXPECT_EQ(r.rig.Read("PROG0030"), "N1\r\n") << c.what;
    }
  }
}

// A program received while another station holds the data directory's lock
// is kept, and stored whole at its port's next turn once the lock is free,
// without the machine sending it again. A newer one of the number before
// then replaces it; a store the disk refuses then for another reason is
// refused as any. The other ports are served meanwhile, and the status
// record shows the store waiting.
TEST(DncScan, AStoreThatFoundTheLockHeldIsStoredAtThePortsNextTurn) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::vector<std::string> tapes;  // each sent after R0030 while the lock is held
    std::string stored;
    bool refusedAtRetry = false;  // another writer's unfinished store of 0030 meets the retry
  };
  const Case cases[] = {
      {"one program", {"N20 X1\r\nN30 Y2\r\n%\r\n"}, "N20 X1\rN30 Y2\r"},
      {"a newer one before the retry", {"N20 X1\r\n%\r\n", "N40 Z3\r\nN50 M30\r\n%\r\n"}, "N40 Z3\rN50 M30\r"},
      {"refused at the retry", {"N20 X1\r\n%\r\n"}, "N1\r\n", true},
  };
  auto count = [](const std::string& text, std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  for (const Case& c : cases) {
    DncRig r(DncData(3, "ACTIVITY"));
    r.rig.p.identity = {"MILL A", 4711, false};
    r.rig.File("PROG0012", "N10 G00\r\n");
    const fs::path dir = r.rig.c.path(), lock = dir / std::string(SharedDisk::kLockFileName);
    test::WriteHostFile(lock, "");
    std::optional<test::HeldFiles> station(std::in_place);
    ASSERT_TRUE(station->Hold(lock));
    ScanState st;
    st.mode = ScanMode::Scanning;
    EnterScanLoop(r.h, st);
    // n passes; how many of them warned of the disk.
    auto passes = [&](int n) {
      size_t warned = 0;
      for (int i = 0; i < n; ++i) {
        try {
          EXPECT_EQ(ScanPass(r.h, st), PassEnd::Next) << c.what;
        } catch (const HostFault& f) {
          EXPECT_EQ(f.error, kPathAccessError) << c.what;
          EXPECT_TRUE(f.warnOnly) << c.what;
          EXPECT_EQ(FatalError(r.h, st, f), FatalOutcome::Restart) << c.what;
          EXPECT_EQ(r.rig.At(10, 19, DiskWarningText("").size()), DiskWarningText("")) << c.what;
          ++warned;
        }
      }
      return warned;
    };
    for (const std::string& tape : c.tapes) {
      r.line.held[1] = test::Wire(0, "R0030\r\n" + tape);
      EXPECT_EQ(passes(3), 1u) << c.what;
    }
    EXPECT_EQ(r.h.State(1).pendingStores.size(), 1u) << c.what;
    EXPECT_NE(r.rig.Read(".torval-MILL-A.status").find("port.1.event=Disk busy - program 0030 kept to store later"),
              std::string::npos)
        << c.what;
    // Still held: port 1's turns pass without it, and port 2 is served.
    r.line.held[2] = test::Wire(0, "T0012\r\n");
    EXPECT_EQ(passes(6), 0u) << c.what;
    EXPECT_NE(r.line.SentBytes().find(test::Wire(0, "\r\nN10 G00\r\n%\r\n")), std::string::npos) << c.what;
    EXPECT_FALSE(r.rig.Has("PROG0030")) << c.what;
    test::HeldFiles writer;
    if (c.refusedAtRetry) {
      const std::string other = "OTHERHOST.4711";
      test::WriteHostFile(dir / "PROG0030", "N1\r\n");
      test::WriteHostFile(dir / StoreJournalName(other), "\"0030\",\"THEIRS\",3\r\n" + other + "\r\n");
      test::WriteHostFile(dir / StagedProgramName(other), "N2\r\n");
      ASSERT_TRUE(writer.HoldWriter(dir, other));
    }
    // The other station lets go; the machine sends nothing more.
    station.reset();
    EXPECT_EQ(passes(6), c.refusedAtRetry ? 1u : 0u) << c.what;
    EXPECT_EQ(r.rig.Read("PROG0030"), c.stored) << c.what;
    EXPECT_TRUE(r.h.State(1).pendingStores.empty()) << c.what;
    const std::string log = r.rig.Read("ACTIVITY");
    EXPECT_EQ(count(log, "Port 1:Disk busy - program 0030 kept to store later\r\n"), c.tapes.size()) << log;
    const std::string_view last = c.refusedAtRetry ? "Port 1:Disk refused program 0030 - old one kept"
                                                   : "Port 1:Program 0030 received";
    EXPECT_EQ(count(log, last), 1u) << log;
    EXPECT_LT(log.find("Port 2:Program 0012 transmitted"), log.find(last)) << log;
    EXPECT_EQ(count(log, c.refusedAtRetry ? "received" : "Disk refused"), 0u) << log;
    EXPECT_EQ(count(log, "DNC system error"), 0u) << log;
    EXPECT_NE(r.rig.Read(".torval-MILL-A.status").find("port.1.event=" + std::string(last.substr(7))),
              std::string::npos)
        << c.what;
    if (!c.refusedAtRetry) {
      EXPECT_NE(r.rig.Read("CONTENTS").find("\"0030\""), std::string::npos) << c.what;
    }
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
      EXPECT_FALSE(e.path().filename().string().starts_with(".ncw-")) << c.what << ": " << e.path();
  }
}

}  // namespace
}  // namespace ncw
