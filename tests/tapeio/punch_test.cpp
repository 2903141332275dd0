// Punching over RS-232: the bytes on the line for each tape code, blocks
// continued and empty, the screen at slow and fast rates, remote start, the
// binary code, ESC, and the roads from the main menu and the editor.
#include "tapeio/punch.h"

#include "tapeio/load.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "doubles/fake_serial.h"
#include "platform/errors.h"
#include "support/case_names.h"
#include "support/rig.h"

namespace ncw {
namespace {

using test::Rig;

std::string Str(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s += static_cast<char>(c);
  return s;
}
std::string Converted(int code, std::string_view text) {
  SendState state;
  return Str(ConvertForSending(text, BuildSendTable(code, false), state));
}

const std::string kReady = Bytes({20, 'Q'});
const std::string kNuls(10, '\0');
std::string kSelect8() { return Bytes({20, '8', 20, '8', 20, 'Q'}); }
const std::string kProgram = "\": 0012 (FLANGE)\"\r\n\"N10 G00\"\r\n\"N20 M30\"\r\n";

class PunchTest : public ::testing::Test {
 protected:
  PunchTest() { rig.p.com1 = &fake; }

  TransferSettings Settings(int code, int baudChoice, bool remote = false) {
    TransferSettings s;
    s.tapeCode = code;
    s.baudChoice = baudChoice;
    s.pacingUnits = kBaudList[baudChoice].pacingUnits;
    s.remoteStart = remote;
    return s;
  }
  PunchResult Punch(const TransferSettings& s, std::string number = "0012") {
    PunchResult result = PunchResult::Punched;
    EXPECT_EQ(rig.Run([&](Platform& p) {
      result = PunchProgram(p, s, PunchSource{number, "FLANGE", &store, nullptr});
    }),
              Rig::End::Returned);
    return result;
  }
  // DC4 Q, the leader, the preamble, `middle`, the trailer.
  std::string Expected(int code, const std::string& middle) {
    return kReady + Str(MakeLeader(code, TitleText("0012", "FLANGE"), false)) + Str(MakePreamble(code)) + middle +
           Str(MakeTrailer(code, false));
  }

  Rig rig;
  FakeSerialPort fake{rig.clock, 1 << 20};
  ProgramStore store{rig.dos.get(), ""};
};

// A file written by another tool has no header line: its first line is
// block 1 and reaches the machine, in every code that sends blocks. A header
// after leading empty lines is still left out.
TEST_F(PunchTest, AFileWithoutAHeaderLineSendsItsFirstLine) {
  struct Case {
    const char* file;
    int code;
    std::string middle;
  };
  const Case cases[] = {
      {"N10 G91 X1\r\nN20 M30\r\n", 3, "N10 G91 X1\r\nN20 M30\r\n"},
      {"N10 G91 X1\r\nN20 M30\r\n", 1, Converted(1, "N10 G91 X1\r\nN20 M30\r\n")},
      {"N10 G91 X1\r\nN20 M30\r\n", 4, Converted(4, "N10 G91 X1\nN20 M30\n")},
      {"\r\n\": 0012 (FLANGE)\"\r\n\"N10 G00\"\r\n", 3, "N10 G00\r\n"},
  };
  for (const Case& c : cases) {
    Rig r;
    FakeSerialPort port{r.clock, 1 << 20};
    r.p.com1 = &port;
    r.File("PROG0012", c.file);
    ProgramStore st{r.dos.get(), ""};
    ASSERT_EQ(r.Run([&](Platform& p) {
      PunchProgram(p, Settings(c.code, 7), PunchSource{"0012", "FLANGE", &st, nullptr});
    }),
              Rig::End::Returned);
    EXPECT_EQ(port.SentBytes(), kReady + Str(MakeLeader(c.code, TitleText("0012", "FLANGE"), false)) +
                                    Str(MakePreamble(c.code)) + c.middle + Str(MakeTrailer(c.code, false)))
        << c.file << " code " << c.code;
  }
}

TEST_F(PunchTest, Code3GivesExactlyLeaderPreambleBlocksTrailer) {
  rig.File("PROG0012", kProgram);
  EXPECT_EQ(Punch(Settings(3, 5)), PunchResult::Punched);
  const std::string trailer = Str(MakeTrailer(3, false));
  ASSERT_EQ(trailer.substr(trailer.size() - 3), Bytes({4, 20, 32}));  // EOT DC4 blank
  EXPECT_EQ(fake.SentBytes(), kReady + Str(MakeLeader(3, TitleText("0012", "FLANGE"), false)) + kNuls + "\r\n" +
                                  "N10 G00\r\nN20 M30\r\n" + trailer);
  EXPECT_FALSE(fake.IsOpen());
  EXPECT_EQ(rig.At(10, 28, 24), "PUNCHING PROGRAM  # 0012");
  EXPECT_EQ(rig.At(12, 28, 24), "PRESS `ESC' KEY TO ABORT");
}

struct CodeCase {
  int code;
  std::string file;    // the blocks after the header line
  std::string middle;  // the blocks on the line, before conversion for codes 1-3
};

class BlockLoop : public PunchTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(BlockLoop, SendsTheBlocksWithTheirEnds) {
  const CodeCase& c = GetParam();
  rig.File("PROG0012", "\": 0012 (FLANGE)\"\r\n" + c.file);
  EXPECT_EQ(Punch(Settings(c.code, 7)), PunchResult::Punched);
  EXPECT_EQ(fake.SentBytes(), Expected(c.code, c.middle));
}

const std::string kMark(1, static_cast<char>(kContinuationMark));

INSTANTIATE_TEST_SUITE_P(Codes, BlockLoop,
                         ::testing::Values(
                             // EIA: no CR, byte 128 after every block.
                             CodeCase{4, "\"N10 G00\"\r\n\"N20 M30\"\r\n",
                                      Converted(4, "N10 G00") + Bytes({128}) + Converted(4, "N20 M30") + Bytes({128})},
                             // Even parity: CR 141, LF 10.
                             CodeCase{1, "\"G1\"\r\n", Converted(1, "G1") + Bytes({141, 10})},
                             // A continued line joins the next: one end of block.
                             CodeCase{3, "\"N10 G00" + kMark + "\"\r\n\"X1\"\r\n\"N20\"\r\n", "N10 G00X1\r\nN20\r\n"},
                             // Empty blocks, quoted or not, are an end of block alone.
                             CodeCase{3, "\"\"\r\n\r\n\"N5\"\r\n", "\r\n\r\nN5\r\n"},
                             // A line without quotes keeps its characters.
                             CodeCase{3, "N7 X\"1\r\n", "N7 X\"1\r\n"},
                             // Fixed block: LF (128) after every block, digits as binary.
                             CodeCase{6, "\"12\"\r\n", Converted(6, "12") + Bytes({128})}),
                         [](const auto& info) {
                           return "Code" + std::to_string(info.param.code) + "_" + test::TextName(info.param.file);
                         });

TEST_F(PunchTest, ControlCharactersAndSuppressedSectionsKeepTheStateAcrossBlocks) {
  // A stored DC4 in the first block suppresses up to the stored DC2 in the second.
  rig.File("PROG0012", "\": 0012\"\r\n\"N1" + Bytes({220}) + "A\"\r\n\"B" + Bytes({218}) + "N2\"\r\n");
  EXPECT_EQ(Punch(Settings(3, 7)), PunchResult::Punched);
  EXPECT_EQ(fake.SentBytes(), Expected(3, "N1N2\r\n"));
}

TEST_F(PunchTest, Code5SendsTheWholeFileUnchanged) {
  std::string file = kProgram + "\"" + std::string(150, 'X') + "\"\r\n" + Bytes({0, 255, 26, 13});
  rig.File("PROG0012", file);
  EXPECT_EQ(Punch(Settings(5, 7)), PunchResult::Punched);
  EXPECT_EQ(fake.SentBytes(), kReady + Str(MakeLeader(5, TitleText("0012", "FLANGE"), false)) + kNuls + file +
                                  Str(MakeTrailer(5, false)));
}

TEST_F(PunchTest, BlocksAreShownUpTo1200Baud) {
  struct Case {
    int baudChoice;
    bool shown;
  };
  for (Case c : {Case{4, true}, Case{5, false}, Case{1, true}, Case{7, false}}) {
    Rig r;
    FakeSerialPort port{r.clock, 1 << 20};
    r.p.com1 = &port;
    ProgramStore st{r.dos.get(), ""};
    r.File("PROG0012", kProgram);
    r.Run([&](Platform& p) { PunchProgram(p, Settings(3, c.baudChoice), PunchSource{"0012", "", &st, nullptr}); });
    std::string screen = r.Dump();
    EXPECT_EQ(screen.find("N10 G00") != std::string::npos, c.shown) << c.baudChoice;
    EXPECT_EQ(screen.find("N20 M30") != std::string::npos, c.shown) << c.baudChoice;
    EXPECT_EQ(screen.find("FLANGE"), std::string::npos);  // the header line is never shown
  }
}

TEST_F(PunchTest, MissingProgramSaysSoAndSendsNothing) {
  EXPECT_EQ(Punch(Settings(3, 5), "0099"), PunchResult::NotOnDisk);
  EXPECT_EQ(rig.ErrorTones(), 1);
  EXPECT_EQ(rig.AtTone(0, 10, 26, 27), "THAT PROGRAM IS NOT ON DISK");
  EXPECT_TRUE(fake.opens().empty());
}

// A line too long for any program stops the tape there, without the
// trailer, and "PROGRAM TOO LARGE" is shown.
TEST_F(PunchTest, ALineTooLongForAnyProgramStopsTheTapeWithoutItsTrailer) {
  rig.File("PROG0012", kProgram + std::string(kMaxProgramLine + 1, 'X') + "\r\nN40\r\n");
  EXPECT_EQ(Punch(Settings(3, 5)), PunchResult::TooLarge);
  const std::string sent = fake.SentBytes();
  EXPECT_NE(sent.find("N20 M30\r\n"), std::string::npos);
  EXPECT_EQ(sent.find("XXXX"), std::string::npos);
  EXPECT_EQ(sent.find("N40"), std::string::npos);
  const std::string trailer = Str(MakeTrailer(3, false));
  EXPECT_EQ(sent.find(trailer), std::string::npos);
  EXPECT_FALSE(fake.IsOpen());
  ASSERT_EQ(rig.ErrorTones(), 1);
  EXPECT_EQ(rig.AtTone(0, 10, 32, 17), "PROGRAM TOO LARGE");
}

TEST_F(PunchTest, PortThatWillNotOpenShowsTheIoError) {
  rig.File("PROG0012", kProgram);
  fake.FailNextOpen(kDeviceUnavailable);
  rig.keys.Press(Key::Char(' '));
  EXPECT_EQ(Punch(Settings(3, 5)), PunchResult::PortError);
  EXPECT_EQ(rig.AtTone(0, 10, 33, 14), "I/O ERROR # 68");
  EXPECT_EQ(rig.AtTone(0, 12, 26, 31), "PRESS ANY KEY TO RETURN TO MENU");
  EXPECT_TRUE(fake.sent().empty());
}

TEST_F(PunchTest, EscWhileTheLeaderGoesOutStopsAtOnce) {
  rig.File("PROG0012", kProgram);
  rig.keys.Timed(200, keys::Esc());
  EXPECT_EQ(Punch(Settings(3, 5)), PunchResult::Aborted);  // 2400 baud: about 5 ms a character
  const std::string leader = Str(MakeLeader(3, TitleText("0012", "FLANGE"), false));
  std::string sent = fake.SentBytes();
  ASSERT_GT(sent.size(), kReady.size() + 10);
  EXPECT_LT(sent.size(), kReady.size() + leader.size());
  EXPECT_EQ(sent, (kReady + leader).substr(0, sent.size()));
  EXPECT_FALSE(fake.IsOpen());
}

struct RemoteCase {
  const char* what;
  std::vector<std::pair<int, std::string>> incoming;  // ms after the start, bytes
  int enterAfterMs;                                   // -1: no Enter
  std::string answered;                               // what the wait sent after DC1 DC2
};

class RemoteStart : public PunchTest, public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(RemoteStart, NoLeaderAndTheShortTrailer) {
  const RemoteCase& c = GetParam();
  rig.File("PROG0012", kProgram);
  for (const auto& [ms, bytes] : c.incoming) fake.IncomingAt(rig.clock.Millis() + ms, bytes);
  if (c.enterAfterMs >= 0) rig.keys.Timed(c.enterAfterMs, keys::Enter());
  TransferSettings s = Settings(3, 7, true);
  PunchResult result = PunchResult::Aborted;
  rig.Run([&](Platform& p) { result = PunchProgram(p, s, PunchSource{"0012", "FLANGE", &store, nullptr}); });
  EXPECT_EQ(result, PunchResult::Punched) << c.what;
  EXPECT_EQ(fake.SentBytes(),
            kReady + Bytes({17, 18}) + c.answered + kNuls + "\r\nN10 G00\r\nN20 M30\r\n" + Str(MakeTrailer(3, true)))
      << c.what;
  EXPECT_EQ(rig.At(22, 28, 25), Spaces(25)) << c.what;  // the waiting message is gone
}

INSTANTIATE_TEST_SUITE_P(Starts, RemoteStart,
                         ::testing::Values(RemoteCase{"DC1 starts", {{300, Bytes({17})}}, -1, ""},
                                           RemoteCase{"DC1 with bit 7", {{300, Bytes({0x91})}}, -1, ""},
                                           RemoteCase{"DC2 is answered, then DC1",
                                                      {{100, Bytes({'x', 18})}, {400, Bytes({17})}},
                                                      -1,
                                                      Bytes({17})},
                                           RemoteCase{"Enter starts", {}, 250, ""}),
                         [](const auto& info) { return test::WordsName(info.param.what); });

TEST_F(PunchTest, RemoteStartWaitShowsItsMessageAndEscLeaves) {
  rig.File("PROG0012", kProgram);
  fake.FailNextRead(kDeviceIoError);
  fake.IncomingAt(50, "z");  // the read fails: ignored
  rig.keys.Timed(500, keys::Esc());
  TransferSettings s = Settings(3, 7, true);
  PunchResult result = PunchResult::Punched;
  rig.Run([&](Platform& p) { result = PunchProgram(p, s, PunchSource{"0012", "FLANGE", &store, nullptr}); });
  EXPECT_EQ(result, PunchResult::Aborted);
  EXPECT_EQ(rig.At(22, 28, 24), "WAITING FOR REMOTE START");
  EXPECT_EQ(fake.SentBytes(), kReady + Bytes({17, 18}));
  EXPECT_GE(rig.clock.Millis(), 500);
  EXPECT_FALSE(fake.IsOpen());
}

TEST_F(PunchTest, FromTheEditorTheRangeWithoutTheHeader) {
  const std::vector<std::string> buffer = {": 0012 (FLANGE)", "N10 G00", "N20" + kMark, "X1", "N40"};
  struct Case {
    int first, last;
    int code;
    std::string middle;
  };
  for (const Case& c :
       {Case{0, 4, 3, "N10 G00\r\nN20X1\r\nN40\r\n"}, Case{2, 3, 3, "N20X1\r\n"}, Case{4, 4, 5, "N40\n"}}) {
    Rig r;
    FakeSerialPort port{r.clock, 1 << 20};
    r.p.com1 = &port;
    ProgramSource range = ProgramSource::Range(buffer, c.first, c.last, HeaderUse::Dropped);
    range.programNumber = "0012";
    range.programName = "FLANGE";
    r.keys.Type(std::to_string(c.code));
    r.keys.Type("7");
    ASSERT_EQ(r.Run([&](Platform& p) { PunchFromEditor(p, std::move(range), "COM1:"); }), Rig::End::Returned);
    EXPECT_EQ(port.SentBytes(), kSelect8() + Expected(c.code, c.middle)) << c.first << "-" << c.last;
  }
}

TEST_F(PunchTest, FromTheEditorEscAtTheMenusSendsNothing) {
  const std::vector<std::string> buffer = {": 0012", "N10"};
  for (std::string keys : {std::string("\x1b"), std::string("3\x1b")}) {
    Rig r;
    FakeSerialPort port{r.clock};
    r.p.com2 = &port;
    r.keys.Type(keys);
    ASSERT_EQ(r.Run([&](Platform& p) {
      PunchFromEditor(p, ProgramSource::Range(buffer, 0, 1, HeaderUse::Dropped), "COM2:");
    }),
              Rig::End::Returned);
    EXPECT_EQ(port.SentBytes(), keys.size() == 1 ? "" : kSelect8());
    EXPECT_FALSE(port.IsOpen());
  }
}

std::string Contents() { return FormatDirRecord(DirRecord{"0012", "FLANGE", 16}); }

// The transfer part alone, on a line of its own with a block source of its
// own: what a host's transfer reuses.
TEST_F(PunchTest, PunchOnLineSendsAnyBlockSourceBetweenLeaderAndTrailer) {
  std::vector<std::string> blocks = {"N1", "N2" + kMark, "X1"};
  size_t next = 0;
  TapeProgram program;
  program.title = TitleText("0042", "HOST");
  program.nextBlock = [&]() -> std::optional<std::string> {
    if (next >= blocks.size()) return std::nullopt;
    return blocks[next++];
  };
  TransferLine line;
  line.settings.tapeCode = 4;
  line.settings.baudChoice = 7;
  TransferOutcome out = RunTransfer(rig.p, line, [&](TransferLine& l) { PunchOnLine(rig.p, l, program); });
  EXPECT_EQ(out.end, TransferEnd::Done);
  EXPECT_EQ(fake.SentBytes(), kReady + Str(MakeLeader(4, program.title, false)) + Str(MakePreamble(4)) +
                                  Converted(4, "N1\nN2X1\n") + Str(MakeTrailer(4, false)));
  EXPECT_EQ(fake.OutputQueued(), 0);  // it returned when the last byte had left
}

// The machine holds XOFF from the moment the port opens and ESC is pressed:
// each road out of a punch closes the port and hands control back.
TEST_F(PunchTest, EscWhileHeldByXoffAtTheStartClosesThePortOnEveryRoad) {
  enum Road { File, Menu, Editor };
  for (Road road : {File, Menu, Editor}) {
    Rig r;
    FakeSerialPort port{r.clock, 1 << 20};
    r.p.com1 = &port;
    ProgramStore st{r.dos.get(), ""};
    r.File("CONTENTS", Contents());
    r.File("PROG0012", kProgram);
    port.Incoming(Bytes({19}));  // XOFF, waiting when the transfer port opens
    const std::vector<std::string> buffer = {": 0012", "N10 G00"};
    if (road != File) r.keys.Type("37");  // tape code 3, 9600 baud
    if (road == Menu) r.keys.Line("12");
    r.keys.Timed(500, keys::Esc());
    PunchResult result = PunchResult::Punched;
    ASSERT_EQ(r.Run([&](Platform& p) {
      if (road == File) result = PunchProgram(p, Settings(3, 7), PunchSource{"0012", "FLANGE", &st, nullptr});
      if (road == Menu) PunchFromMenu(p, st, BrowserOptions{}, "COM1:");
      if (road == Editor) PunchFromEditor(p, ProgramSource::Range(buffer, 1, 1, HeaderUse::Dropped), "COM1:");
    }),
              Rig::End::Returned)
        << road;
    EXPECT_EQ(result, road == File ? PunchResult::Aborted : PunchResult::Punched) << road;
    EXPECT_FALSE(port.IsOpen()) << road;
    EXPECT_EQ(port.SentBytes(), road == File ? "" : kSelect8()) << road;  // not even DC4 Q
    EXPECT_GE(r.clock.Millis(), 500) << road;
  }
}

// Code 5 from a program file, loaded again in code 5: the stored file is the
// original byte for byte, continuation marks and zero bytes inside included.
TEST_F(PunchTest, Code5RoundTripStoresTheFileByteForByte) {
  const std::string original = "\": 0012 (FLANGE)\"\r\n\"N10 G00" + kMark + "\"\r\n\"X1\"\r\nA" + std::string(3, '\0') +
                               "B\x7f\xea\r\n\"N20 M30\"\r\n";
  rig.File("PROG0012", original);
  EXPECT_EQ(Punch(Settings(5, 7)), PunchResult::Punched);
  const std::string leader = Str(MakeLeader(5, TitleText("0012", "FLANGE"), false));
  const std::string sent = fake.SentBytes();
  ASSERT_EQ(sent.substr(0, kReady.size() + leader.size()), kReady + leader);
  // The loader discards the first byte it receives: here the leader's last.
  const std::string tape = sent.substr(kReady.size() + leader.size() - 1);

  Rig r;
  FakeSerialPort port{r.clock};
  r.p.com1 = &port;
  ProgramStore st{r.dos.get(), ""};
  r.keys.Line("COPY");
  port.IncomingAt(100, tape);
  TransferSettings s = Settings(5, 7);
  s.direction = TransferDirection::Load;
  LoadEnd end = LoadEnd::Failed;
  r.Run([&](Platform& p) { end = ReceiveProgram(p, st, s, "0013"); });
  EXPECT_EQ(end, LoadEnd::Stored);
  EXPECT_EQ(r.Read("PROG0013"), original);
}

TEST_F(PunchTest, FromTheMainMenuThroughTheBrowserOnTheSecondPort) {
  FakeSerialPort second{rig.clock, 1 << 20};
  rig.p.com2 = &second;
  rig.File("CONTENTS", Contents());
  rig.File("PROG0012", kProgram);
  rig.keys.Type("3");          // tape code
  rig.keys.Press(keys::F(2));  // controller port 2
  rig.keys.Type("7");          // 9600
  rig.keys.Line("12");         // the browser
  ASSERT_EQ(rig.Run([&](Platform& p) { PunchFromMenu(p, store, BrowserOptions{}, "COM2:"); }), Rig::End::Returned);
  EXPECT_EQ(second.SentBytes(),
            kSelect8() + Bytes({20, '2', 20, '2', 20, 'Q'}) + Expected(3, "N10 G00\r\nN20 M30\r\n"));
  EXPECT_TRUE(fake.sent().empty());
}

TEST_F(PunchTest, FromTheMainMenuAProgramNotOnDiskGoesBackToTheBrowser) {
  rig.File("CONTENTS", Contents() + FormatDirRecord(DirRecord{"0013", "GONE", 5}));
  rig.File("PROG0012", kProgram);
  rig.keys.Type("3");
  rig.keys.Type("7");
  rig.keys.Line("13");  // listed, but no file
  rig.keys.Line("12");
  ASSERT_EQ(rig.Run([&](Platform& p) { PunchFromMenu(p, store, BrowserOptions{}, "COM1:"); }), Rig::End::Returned);
  EXPECT_EQ(rig.AtTone(0, 10, 26, 27), "THAT PROGRAM IS NOT ON DISK");
  EXPECT_EQ(fake.SentBytes(), kSelect8() + Expected(3, "N10 G00\r\nN20 M30\r\n"));
}

TEST_F(PunchTest, FromTheMainMenuEscAtTheBaudMenuReturns) {
  rig.keys.Type("1");
  rig.keys.Press(keys::Esc());
  ASSERT_EQ(rig.Run([&](Platform& p) { PunchFromMenu(p, store, BrowserOptions{}, "COM1:"); }), Rig::End::Returned);
  EXPECT_EQ(fake.SentBytes(), kSelect8());
  EXPECT_FALSE(fake.IsOpen());
}

}  // namespace
}  // namespace ncw
