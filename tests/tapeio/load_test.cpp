// Loading over RS-232: the start and line rules on byte sequences, the
// binary code, and whole loads against the in-memory port: the replace
// dialog, the name, the request command, flow control, silence and errors.
#include "tapeio/load.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "doubles/fake_serial.h"
#include "platform/errors.h"
#include "platform/shared_disk.h"
#include "store/transaction.h"
#include "support/rig.h"
#include "support/versions.h"
#include "tapeio/punch.h"

namespace ncw {
namespace {

using test::Rig;
using Lines = std::vector<std::string>;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// A text as it goes out in a code (what a machine sends).
std::string Coded(int code, std::string_view text) {
  SendState state;
  std::vector<uint8_t> out = ConvertForSending(text, BuildSendTable(code, false), state);
  return std::string(out.begin(), out.end());
}

// Runs bytes through the line assembly; returns the stored lines, and whether
// the end of record completed the program.
Lines Assemble(int code, std::string_view bytes, bool* complete = nullptr) {
  LineReceiver r = MakeLineReceiver(code);
  bool done = false;
  for (char b : bytes) {
    if (TakeLineByte(r, static_cast<uint8_t>(b)).complete) {
      done = true;
      break;
    }
  }
  if (complete) *complete = done;
  return r.lines;
}

TEST(LoadRules, StartOfDataPerCode) {
  struct Case {
    int code;
    int byte;
    bool ends;
  } cases[] = {
      {1, 10, true},  {1, 141, true}, {1, 13, false},  {1, 138, false}, {2, 13, true},
      {2, 138, true}, {2, 10, false}, {2, 141, false}, {3, 10, true},   {3, 141, true},
      {3, 37, false}, {4, 128, true}, {4, 10, false},  {6, 128, true},  {6, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(EndsStartWait(c.code, c.byte), c.ends) << c.code << " " << c.byte;
  EXPECT_TRUE(AsksForDc1(18));
  EXPECT_TRUE(AsksForDc1(146));
  EXPECT_FALSE(AsksForDc1(17));
}

TEST(LoadRules, NamesAndStoredCharacters) {
  EXPECT_EQ(LoadName("", "", "06-15-1987"), "INPUT VIA RS-232 ON 06-15-1987");
  EXPECT_EQ(LoadName("", "FLANGE", "06-15-1987"), "FLANGE");
  EXPECT_EQ(LoadName("NEW", "FLANGE", "06-15-1987"), "NEW");
  EXPECT_EQ(LoadName(std::string(40, 'A'), "", "x"), std::string(32, 'A'));
  EXPECT_TRUE(IsRequestName("PUNCH"));
  EXPECT_TRUE(IsRequestName("T0012"));
  EXPECT_FALSE(IsRequestName("FLANGE"));
  EXPECT_FALSE(IsRequestName(""));
  EXPECT_EQ(StoredChar('"'), 234);
  EXPECT_EQ(StoredChar(9), 209);
  EXPECT_EQ(StoredChar(31), 231);
  EXPECT_EQ(StoredChar('A'), 'A');
}

TEST(LoadRules, CodeThreeStoresTheBlocksBetweenTheFirstLineEndAndTheEndOfRecord) {
  // Waiting for the start took the first % and the CR; the rest reaches the lines.
  bool complete = false;
  Lines lines = Assemble(3, "\nN10 G00\r\nN20 M30\r\n%", &complete);
  EXPECT_TRUE(complete);
  EXPECT_EQ(lines, (Lines{"N10 G00", "N20 M30"}));
  // Bit 7 is cleared; a leading % is ignored; a line without its end is not stored.
  EXPECT_EQ(Assemble(3, Bytes({'%', 'N' | 128, '1', 13, 'G', '0'})), (Lines{"N1"}));
}

TEST(LoadRules, ALongBlockIsStoredInPiecesWithTheContinuationMark) {
  const std::string block(70, 'X');
  Lines lines = Assemble(3, block + "\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(65, 'X') + '\x16');
  EXPECT_EQ(lines[1], std::string(5, 'X'));
  EXPECT_EQ(Assemble(3, std::string(64, 'Y') + "\r\n"), (Lines{std::string(64, 'Y')}));
}

// A received line gets the continuation mark only where more of the same
// line follows; punched again, every line goes out as it came, one block each.
TEST(LoadRules, ContinuationMarkOnlyWhereTheLineGoesOn) {
  const std::string m(1, static_cast<char>(kContinuationMark));
  struct Case {
    size_t length;
    std::vector<size_t> pieces;  // the stored lines' lengths, marks not counted
  };
  for (const Case& c : {Case{64, {64}}, Case{65, {65}}, Case{66, {65, 1}}, Case{129, {65, 64}}, Case{130, {65, 65}},
                        Case{131, {65, 65, 1}}}) {
    std::string line = "N1 ";
    while (line.size() < c.length) line += static_cast<char>('A' + line.size() % 26);
    const Lines stored = Assemble(3, line + "\r\nN2 M30\r\n");
    ASSERT_EQ(stored.size(), c.pieces.size() + 1) << c.length;
    std::string joined;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const bool more = i + 1 < c.pieces.size();
      EXPECT_EQ(stored[i].size(), c.pieces[i] + (more ? 1 : 0)) << c.length << " piece " << i;
      EXPECT_EQ(stored[i].back() == m[0], more) << c.length << " piece " << i;
      joined += more ? stored[i].substr(0, stored[i].size() - 1) : stored[i];
    }
    EXPECT_EQ(joined, line);
    EXPECT_EQ(stored.back(), "N2 M30");

    // Punched from the editor: the two lines, each with its own end of block.
    Rig rig;
    FakeSerialPort port{rig.clock, 1 << 20};
    rig.p.com1 = &port;
    std::vector<std::string> buffer = {": 0012"};
    buffer.insert(buffer.end(), stored.begin(), stored.end());
    ProgramSource range = ProgramSource::Range(buffer, 1, static_cast<int>(stored.size()), HeaderUse::Dropped);
    TransferSettings s;
    s.tapeCode = 3;
    s.baudChoice = 7;
    s.fromEditor = true;
    rig.Run([&](Platform& p) { PunchProgram(p, s, PunchSource{"0012", "", nullptr, &range}); });
    const std::string sent = port.SentBytes();
    const std::string expected = "\r\n" + line + "\r\nN2 M30\r\n";
    EXPECT_NE(sent.find(expected), std::string::npos) << c.length;
  }
}

TEST(LoadRules, ReceivedCharactersPerCode) {
  // EIA: 70 is ":", a channel-5 row a blank, 128 the end of block.
  EXPECT_EQ(Assemble(4, Bytes({70, 16, 1, 128})), (Lines{": 1"}));
  // Even parity: an odd-parity byte is ignored.
  EXPECT_EQ(Assemble(1, Bytes({65, 193, 195, 141, 10})), (Lines{"AC"}));
  // A double quote and a tab are held in their stored forms.
  EXPECT_EQ(Assemble(3, "A\"B\tC\r\n"), (Lines{"A\xea"
                                               "B\xd1"
                                               "C"}));
  // Fixed block: the digit 0 is a character, not a line end.
  EXPECT_EQ(Assemble(6, Bytes({1, 0, 128})), (Lines{"10"}));
}

TEST(LoadRules, BinaryEndsAfterTenZerosOnceDataHasBegunAndKeepsShorterRuns) {
  BinaryReceiver r;
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(TakeBinaryByte(r, 0));  // feed before the data
  for (char c : std::string("AB")) EXPECT_FALSE(TakeBinaryByte(r, c));
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(TakeBinaryByte(r, 0));
  EXPECT_FALSE(TakeBinaryByte(r, 22));  // data: a continuation mark stays as it came
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(TakeBinaryByte(r, 0));
  EXPECT_TRUE(TakeBinaryByte(r, 0));
  EXPECT_EQ(r.bytes, "AB" + std::string(9, '\0') + "\x16");
}

// A whole load on COM1, at 9600 baud.
class LoadTest : public ::testing::Test {
 protected:
  LoadTest() { rig.p.com1 = &port; }

  LoadEnd Load(int code, const std::string& number = "0012") {
    TransferSettings s;
    s.direction = TransferDirection::Load;
    s.tapeCode = code;
    s.baudChoice = 7;
    LoadEnd end = LoadEnd::Failed;
    rig.Run([&](Platform& p) { end = ReceiveProgram(p, store, s, number); });
    return end;
  }
  // Bytes from the machine, arriving once the handshake has gone out.
  void Data(std::string_view bytes, int64_t afterMs = 100) { port.IncomingAt(rig.clock.Millis() + afterMs, bytes); }
  std::string Program(const std::string& number = "0012") const { return rig.Read("PROG" + number); }
  std::vector<DirRecord> Directory() {
    std::vector<DirRecord> records;
    EXPECT_EQ(ReadDirectory(store, records), kOk);
    return records;
  }

  Rig rig;
  FakeSerialPort port{rig.clock};
  ProgramStore store{rig.dos.get(), ""};
};

const char kStored[] = "\": 0012 (FLANGE)\"\r\n\"G00\"\r\n";

TEST_F(LoadTest, NoAtTheReplaceQuestionLeavesTheStoredProgram) {
  rig.File("PROG0012", kStored);
  rig.File("CONTENTS", "\"0012\",\"FLANGE\",4\r\n");
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(10, 19, 41), "PROGRAM NUMBER << 0012 >> IS ALREADY USED");
    EXPECT_EQ(rig.At(12, 13, 53), "DO YOU WANT TO REPLACE # 0012 ON DISK WITH NEW DATA ?");
    EXPECT_EQ(rig.At(14, 37, 5), "(Y/N)");
  });
  rig.keys.Type("xn");
  EXPECT_EQ(Load(3), LoadEnd::ChooseAnother);
  EXPECT_EQ(Program(), kStored);
  EXPECT_EQ(rig.Read("CONTENTS"), "\"0012\",\"FLANGE\",4\r\n");
  EXPECT_TRUE(port.opens().empty());
}

TEST_F(LoadTest, CodeThreeSessionReplacesAndKeepsTheOldName) {
  rig.File("PROG0012", kStored);
  rig.File("CONTENTS", "\"0007\",\"A\",1\r\n\"0012\",\"FLANGE\",4\r\n");
  rig.keys.Press(Key::Char('y'));
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(10, 19, 26), "OLD PROGRAM NAME IS:FLANGE");
    EXPECT_EQ(rig.At(12, 19, 20), "ENTER PROGRAM NAME  ");
  });
  rig.keys.Line("");
  Data("%\r\nN10 G00\r\nN20 M30\r\n%");
  EXPECT_EQ(Load(3), LoadEnd::Stored);
  EXPECT_EQ(Program(), "\": 0012 (FLANGE)\"\r\n\"N10 G00\"\r\n\"N20 M30\"\r\n");
  EXPECT_EQ(Directory(), (std::vector<DirRecord>{{"0007", "A", 1}, {"0012", "FLANGE", 16}}));
  EXPECT_EQ(rig.At(10, 28, 24), "UPDATING `CONTENTS' FILE");
  // DC4 Q from the port opening, then DC1; DTR and RTS off, then on.
  EXPECT_EQ(port.SentBytes(), Bytes({20, 'Q', 17}));
  ASSERT_EQ(port.controls().size(), 2u);
  EXPECT_EQ(port.controls()[0].bits, 0);
  EXPECT_EQ(port.controls()[1].bits, kMcrDtr | kMcrRts);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(rig.Beeps(), 2);  // at the start of the data and at the end
  test::ExpectKept(rig.dos.get(), "0012", "", ChangeKind::Loaded, DirRecord{"0012", "FLANGE", 4}, kStored);
}

TEST_F(LoadTest, EchoAndEmptyNameGivesTheDate) {
  rig.keys.Line("");
  Data("\r\nN10 \"A\"\r\n");
  rig.keys.Timed(3000, keys::Esc());  // during the silence: ignored once data flows
  EXPECT_EQ(Load(3), LoadEnd::Stored);
  EXPECT_EQ(Program(),
            "\": 0012 (INPUT VIA RS-232 ON 06-15-1987)\"\r\n\"N10 \xea"
            "A\xea\"\r\n");
  EXPECT_EQ(Directory(), (std::vector<DirRecord>{{"0012", "INPUT VIA RS-232 ON 06-15-1987", 8}}));
}

TEST_F(LoadTest, ReceivingScreenShowsTheLines) {
  rig.keys.Line("X");
  Data("%\r\nN10 G00\r\nN20 M30\r\nN30");
  EXPECT_EQ(Load(3), LoadEnd::Stored);
  // From row 23 on, the screen scrolled once; seen at the beep that ends the load.
  ASSERT_EQ(rig.speaker.tones.size(), 2u);
  EXPECT_EQ(rig.AtTone(1, 22, 1, 7), "N10 G00");
  EXPECT_EQ(rig.AtTone(1, 23, 1, 7), "N20 M30");
  EXPECT_EQ(rig.AtTone(1, 24, 1, 3), "N30");
  EXPECT_EQ(rig.AtTone(1, 19, 32, 16), " RECEIVING DATA ");
  EXPECT_EQ(rig.AtTone(0, 20, 32, 16), "WAITING FOR DATA");
}

TEST_F(LoadTest, CodeOneLeaderIsDiscardedUntilTheFirstLineEnd) {
  rig.keys.Line("X");
  std::string leader(30, '\0');
  leader += Bytes({165, 'N', 'G'});  // % with even parity, then bytes that are no data yet
  Data(leader + Coded(1, "\r\nN10 G01\r\n%"));
  EXPECT_EQ(Load(1), LoadEnd::Stored);
  EXPECT_EQ(Program(), "\": 0012 (X)\"\r\n\"N10 G01\"\r\n");
}

TEST_F(LoadTest, CodeFiveStoresTheReceivedFileUntilTenZeros) {
  rig.keys.Line("X");
  std::string file = "\": 0099 (OTHER)\"\r\n\"N10 G00\"\r\n\"N20 M30\"\r\n";
  Data(std::string("\x7f") + std::string(10, '\0') + file + std::string(10, '\0') + "\"N30\"\r\n");
  EXPECT_EQ(Load(5), LoadEnd::Stored);
  EXPECT_EQ(Program(), file);  // byte for byte, its own header line included
  EXPECT_EQ(Directory(), (std::vector<DirRecord>{{"0012", "X", 16}}));
}

TEST_F(LoadTest, RequestNameIsSentBeforeTheData) {
  rig.keys.Line("PUNCH");
  Data("%\r\nN1\r\n%", 3000);
  EXPECT_EQ(Load(3), LoadEnd::Stored);
  EXPECT_EQ(port.SentBytes(), Bytes({20, 'Q', 17}) + "PUNCH\r" + Bytes({17}));
  const auto& sent = port.sent();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_GE(sent.back().ms - sent[sent.size() - 2].ms, 1000);  // the pause before the second DC1
  EXPECT_EQ(Program(), "\": 0012 (PUNCH)\"\r\n\"N1\"\r\n");
}

TEST_F(LoadTest, Dc2WhileWaitingForTheStartIsAnsweredAndEscReturns) {
  rig.keys.Line("X");
  Data(Bytes({0, 18}));
  rig.keys.Timed(2000, keys::Esc());
  EXPECT_EQ(Load(3), LoadEnd::Escaped);
  EXPECT_EQ(port.SentBytes(), Bytes({20, 'Q', 17, 17}));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(rig.Has("PROG0012"));
}

// The transfer part alone on a line: the lines it received, nothing stored.
TEST_F(LoadTest, ReceiveOnLineHandsBackTheLines) {
  TransferLine line;
  line.settings.direction = TransferDirection::Load;
  line.settings.tapeCode = 3;
  line.settings.baudChoice = 7;
  Data("%\r\nN10 G00\r\nN20\r\n%", 3000);  // after the request command's pause
  Reception got;
  rig.Run([&](Platform& p) {
    EXPECT_EQ(RunTransfer(p, line, [&](TransferLine& l) { got = ReceiveOnLine(p, l, "TOOL"); }).end, TransferEnd::Done);
  });
  EXPECT_EQ(got.lines, (Lines{"N10 G00", "N20"}));
  EXPECT_EQ(got.error, 0);
  EXPECT_EQ(port.SentBytes(), Bytes({20, 'Q', 17}) + "TOOL\r" + Bytes({17}));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(rig.Has("PROG0012"));
}

TEST_F(LoadTest, EscWhileHeldByXoffAtTheStartClosesThePort) {
  rig.keys.Line("X");
  port.Incoming(Bytes({19}));  // XOFF before DC4 Q can go out
  rig.keys.Timed(500, keys::Esc());
  EXPECT_EQ(Load(3), LoadEnd::Escaped);
  EXPECT_EQ(port.SentBytes(), "");
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(rig.Has("PROG0012"));
}

TEST_F(LoadTest, EnterEndsTheWaitForTheStart) {
  rig.keys.Line("X");
  Data(Bytes({0, 'N', '1'}));
  rig.keys.Timed(500, keys::Enter());
  Data("N5\r\n%", 1000);
  EXPECT_EQ(Load(3), LoadEnd::Stored);
  EXPECT_EQ(Program(), "\": 0012 (X)\"\r\n\"N5\"\r\n");
}

TEST_F(LoadTest, SilenceEndsTheLoadAfterAboutFiveSeconds) {
  rig.keys.Line("X");
  Data("%\r\nN10\r\nN20");  // the last line never ends
  const int64_t start = rig.clock.Millis();
  EXPECT_EQ(Load(3), LoadEnd::Stored);
  EXPECT_EQ(Program(), "\": 0012 (X)\"\r\n\"N10\"\r\n");
  const int64_t took = rig.clock.Millis() - start;
  EXPECT_GE(took, 5000);
  EXPECT_LT(took, 6000);
}

TEST_F(LoadTest, SilenceBeforeAnyCharacterStoresNothing) {
  rig.File("PROG0012", kStored);
  rig.keys.Type("y");
  rig.keys.Line("");
  Data("%\r\n");
  EXPECT_EQ(Load(3), LoadEnd::NothingStored);
  EXPECT_EQ(Program(), kStored);
}

TEST_F(LoadTest, DtrAndRtsDropWhenTheReceiveBufferIsNearlyFull) {
  rig.keys.Line("X");
  std::string data = "%\r\n";
  for (int i = 0; i < 150; ++i) data += "N" + std::to_string(1000 + i) + " X1.2345 Y2.3456 Z3.4567\r\n";
  data += "%";
  ASSERT_GT(static_cast<int>(data.size()), kReceiveBufferSize - kDropBelowFree);
  Data(data);
  EXPECT_EQ(Load(3), LoadEnd::Stored);
  ASSERT_EQ(port.controls().size(), 4u);
  EXPECT_EQ(port.controls()[2].bits, 0);                  // dropped at the first byte of the data
  EXPECT_EQ(port.controls()[3].bits, kMcrDtr | kMcrRts);  // raised once fewer than 128 wait
  EXPECT_EQ(Directory().at(0).count, 150 * 30);
}

TEST_F(LoadTest, SerialErrorShowsTheIoErrorScreen) {
  rig.File("PROG0012", kStored);
  rig.keys.Type("y");
  rig.keys.Line("");
  rig.keys.Press(Key::Char(' '));
  Data("%\r\nN10\r\n%");
  port.FailNextRead(kDeviceIoError);
  EXPECT_EQ(Load(3), LoadEnd::Failed);
  EXPECT_EQ(rig.AtTone(0, 10, 33, 14), "I/O ERROR # 57");
  EXPECT_EQ(rig.AtTone(0, 12, 26, 31), "PRESS ANY KEY TO RETURN TO MENU");
  EXPECT_EQ(rig.ErrorTones(), 1);
  EXPECT_TRUE(rig.keys.Empty());  // the key was taken by the error screen
  EXPECT_EQ(Program(), kStored);
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(LoadTest, DiskErrorLeavesTheOldProgram) {
  rig.File("PROG0012", kStored);
  std::filesystem::create_directory(rig.c / "CONTENTS");  // CONTENTS cannot be rewritten
  rig.keys.Type("y");
  rig.keys.Line("NEW");
  rig.keys.Press(Key::Char(' '));
  Data("%\r\nN10\r\n%");
  EXPECT_EQ(Load(3), LoadEnd::Failed);
  EXPECT_EQ(rig.AtTone(2, 10, 33, 11), "I/O ERROR #");  // after the two beeps of the reception
  EXPECT_EQ(rig.ErrorTones(), 1);
  EXPECT_EQ(Program(), kStored);
}

TEST_F(LoadTest, MenuGoesBackToTheBrowserAfterNo) {
  rig.File("PROG0012", kStored);
  rig.File("CONTENTS", "\"0012\",\"FLANGE\",4\r\n");
  rig.keys.Type("37");  // tape code 3, 9600 baud
  rig.keys.Line("12");
  rig.keys.Press(Key::Char('n'));
  rig.keys.Check([&] { EXPECT_NE(rig.Dump().find("0012    FLANGE"), std::string::npos) << rig.Dump(); });
  rig.keys.Line("13");
  rig.keys.Line("");
  Data("%\r\nN7\r\n%", 200);
  EXPECT_EQ(rig.Run([&](Platform& p) { LoadFromMenu(p, store, BrowserOptions{}, "COM1:"); }), Rig::End::Returned);
  EXPECT_EQ(Program(), kStored);
  EXPECT_EQ(Program("0013"), "\": 0013 (INPUT VIA RS-232 ON 06-15-1987)\"\r\n\"N7\"\r\n");
}

}  // namespace
}  // namespace ncw

namespace ncw {
namespace {

// A received program stored in one transaction: a crash after any change to
// the disk leaves, once the store is recovered, the old program and record or
// the new ones, and no hidden file.
TEST(LoadCrash, AfterAnyStepTheRecoveredDiskHoldsTheOldOrTheNewProgram) {
  using Files = std::map<std::string, std::string>;
  auto files = [](const test::Rig& rig) {
    Files out;
    for (const auto& e : std::filesystem::directory_iterator(rig.c.path()))
      if (e.path().filename() != SharedDisk::kLockFileName)
        out[e.path().filename().string()] = test::ReadHostFile(e.path());
    return out;
  };
  // Runs the load with a crash after `crashAfter` changes (none when
  // negative); the number of changes the load made, and the disk afterwards.
  auto run = [&](int crashAfter, int& steps) {
    test::Rig rig;
    FakeSerialPort port{rig.clock};
    rig.p.com1 = &port;
    ProgramStore store{rig.dos.get(), ""};
    rig.File("PROG0012", kStored);
    rig.File("CONTENTS", "\"0007\",\"A\",1\r\n\"0012\",\"FLANGE\",4\r\n");
    rig.keys.Press(Key::Char('y'));
    rig.keys.Line("NEW NAME");
    port.IncomingAt(rig.clock.Millis() + 100, "%\r\nN10 G00\r\nN20 M30\r\n%");
    TransferSettings s;
    s.direction = TransferDirection::Load;
    s.tapeCode = 3;
    s.baudChoice = 7;
    const Files before = files(rig);
    rig.dos->InjectCrashAfter(crashAfter);
    rig.Run([&](Platform& p) { ReceiveProgram(p, store, s, "0012"); });
    rig.dos->InjectCrashAfter(-1);
    steps = rig.dos->StepsTaken();
    EXPECT_EQ(RecoverStore(store), kOk);
    return std::pair{before, files(rig)};
  };
  int steps = 0;
  const auto [old, stored] = run(-1, steps);
  ASSERT_EQ(stored.at("PROG0012"), "\": 0012 (NEW NAME)\"\r\n\"N10 G00\"\r\n\"N20 M30\"\r\n");
  ASSERT_GE(steps, 4);
  for (int n = 0; n < steps; ++n) {
    int ignored = 0;
    const Files now = run(n, ignored).second;
    EXPECT_TRUE(now == old || now == stored) << "crash after step " << n;
  }
}

}  // namespace
}  // namespace ncw
