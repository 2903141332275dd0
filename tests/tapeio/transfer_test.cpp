// The transfer settings: the tape-code and baud-rate menus, the port-controller
// keys, the port registers, the transfer port and the character sender with
// pacing, XON/XOFF, CTS/DSR and ESC.
#include "tapeio/transfer.h"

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

// Drives the transfer code against a Rig, which supplies scripted keys, a screen and a clock, and
// a FakeSerialPort that records each write with its time. The menu tests queue keys first, run a
// menu function through Rig::Run, then compare the screen, the settings and the recorded bytes.
// The sender tests open a line, schedule incoming bytes or keys at set times, and judge pacing and
// pauses by when bytes went out. The port refers to the rig's clock, so the two share one time
// line. Bytes builds the expected strings from codes, including those above 127.
std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s += static_cast<char>(c);
  return s;
}

// Selecting a controller port sends DC4 (20) and the port's digit twice, then DC4 and Q. These six
// bytes are the form for port 8, which the baud menu sends as soon as it has opened the link.
const std::string kSelect8 = Bytes({20, '8', 20, '8', 20, 'Q'});

// Shared fixture: COM1 is the fake port from the start, while COM2 is set by the tests that need
// it.
class TransferTest : public ::testing::Test {
 protected:
  TransferTest() { rig.p.com1 = &fake; }

  // Runs the baud menu on the keys queued beforehand. chosen starts true, so a false result must
  // have come from ChooseBaudRate itself. The settings stay in the fixture for the caller to
  // inspect.
  bool Baud(TransferDirection direction, bool fromEditor = false) {
    settings.direction = direction;
    settings.fromEditor = fromEditor;
    bool chosen = true;
    EXPECT_EQ(rig.Run([&](Platform& p) { chosen = ChooseBaudRate(p, settings); }), Rig::End::Returned);
    return chosen;
  }
  // A line on the open fake port at a rate of the baud list.
  TransferLine OpenLine(int baudChoice) {
    // The port is opened directly here, not through OpenTransferPort, so no DC4 Q goes out first
    // and tests can compare SentBytes with their text alone. The line points at the rig and the
    // fake, which outlive it as fixture members.
    TransferLine line;
    line.p = &rig.p;
    line.port = &fake;
    line.settings.baudChoice = baudChoice;
    line.settings.pacingUnits = kBaudList[baudChoice].pacingUnits;
    EXPECT_EQ(fake.Open(SerialSettings{kBaudList[baudChoice].baud, 'N', 8, 1}), kOk);
    return line;
  }
  // The bytes the fake took at or after `ms`.
  std::string SentFrom(int64_t ms) const {
    std::string out;
    for (const auto& s : fake.sent())
      if (s.ms >= ms) out += s.bytes;
    return out;
  }

  Rig rig;
  // Must stay below rig: members are initialised in declaration order and the port is built from
  // the rig's clock.
  FakeSerialPort fake{rig.clock};
  TransferSettings settings;
};

TEST_F(TransferTest, TapeCodeMenuShowsTheSixCodesAndTakesADigit) {
  for (bool fromEditor : {false, true}) {
    // A fresh rig for each pass gives an empty screen and key queue, so the second pass can't see
    // what the first one left.
    Rig r;
    TransferSettings s;
    s.fromEditor = fromEditor;
    // The check is queued ahead of the keys, so it looks at the screen while the menu waits for
    // input. It captures by reference and runs later, inside Run, while r and s are still in
    // scope.
    r.keys.Check([&] {
      EXPECT_EQ(r.At(4, 30, 22), "TAPE CODES AVAILABLE :");
      for (int code = 1; code <= 6; ++code) {
        // Codes 1 to 6 stand on every second row, 6 to 16, with the digit in column 25 and the
        // text from column 32, which is index 31 in the row string.
        EXPECT_EQ(r.At(4 + 2 * code, 25, 1), std::to_string(code));
        EXPECT_EQ(r.Row(4 + 2 * code).substr(31), std::string(TapeCodeMenuText(code)));
      }
      EXPECT_EQ(r.At(19, 24, 3), "ESC");
      EXPECT_EQ(r.Row(19).substr(31), fromEditor ? "RETURN TO PROGRAM" : "RETURN TO MAIN MENU");
    });
    r.keys.Type("7x0");  // not offered: ignored
    r.keys.Type("4");
    bool chosen = false;
    r.Run([&](Platform& p) { chosen = ChooseTapeCode(p, s); });
    EXPECT_TRUE(chosen);
    EXPECT_EQ(s.tapeCode, 4);
  }
}

// ESC must make the function return false and leave the tape code at 0; a caller can tell from
// either that nothing was chosen.
TEST_F(TransferTest, TapeCodeMenuEscLeaves) {
  rig.keys.Press(keys::Esc());
  bool chosen = true;
  ASSERT_EQ(rig.Run([&](Platform& p) { chosen = ChooseTapeCode(p, settings); }), Rig::End::Returned);
  EXPECT_FALSE(chosen);
  EXPECT_EQ(settings.tapeCode, 0);
}

TEST_F(TransferTest, BaudMenuTextsAndTheRemoteStartHintOnlyWhenPunching) {
  // Entry 0 belongs to menu choice 1, hence rates[i - 1] below. Choice 7 lands on row 17, just
  // above the ESC line on row 19.
  const char* rates[] = {"110   BITS/SEC.", "300    ''   ''", "600    ''   ''", "1200   ''   ''",
                         "2400   ''   ''",  "4800   ''   ''", "9600   ''   ''"};
  for (auto direction : {TransferDirection::Punch, TransferDirection::Load}) {
    Rig r;
    FakeSerialPort port{r.clock};
    r.p.com1 = &port;
    TransferSettings s;
    s.direction = direction;
    r.keys.Check([&] {
      EXPECT_EQ(r.At(3, 30, 22), "BAUD RATES AVAILABLE :");
      for (int i = 1; i <= 7; ++i) {
        EXPECT_EQ(r.At(3 + 2 * i, 29, 1), std::to_string(i));
        EXPECT_EQ(r.Row(3 + 2 * i).substr(37), rates[i - 1]);
      }
      EXPECT_EQ(r.At(19, 28, 3), "ESC");
      EXPECT_EQ(r.Row(19).substr(37), "RETURN TO MENU");
      EXPECT_EQ(r.Row(22), direction == TransferDirection::Punch
                               ? Spaces(17) + "Use `ALT' key with selection for remote start"
                               : "");
      EXPECT_EQ(r.Row(24), Spaces(15) + "If using port controller, select ports with F1-F8");
      EXPECT_EQ(r.Row(1), "");  // nothing scrolled
      // The controller link is open, DTR and RTS off, port 8 selected.
      ASSERT_TRUE(port.IsOpen());
      EXPECT_EQ(port.opens().back().baud, 2400);
      EXPECT_EQ(port.opens().back().stopBits, 1);
      EXPECT_EQ(port.opens().back().parity, 'N');
      EXPECT_EQ(port.opens().back().dataBits, 8);
      // The log must hold at least one entry, so that the zero compared next is a value the menu
      // really wrote to DTR and RTS.
      ASSERT_FALSE(port.controls().empty());
      EXPECT_EQ(port.control(), 0);
      EXPECT_EQ(port.SentBytes(), kSelect8);
    });
    r.keys.Type("5");
    bool chosen = false;
    r.Run([&](Platform& p) { chosen = ChooseBaudRate(p, s); });
    EXPECT_TRUE(chosen);
    // The menu has to give up its 2400 baud link, because OpenTransferPort opens the same port
    // again at the chosen rate.
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(r.Row(3), "");  // cleared
  }
}

TEST_F(TransferTest, BaudMenuFromTheEditorReturnsToProgram) {
  rig.keys.Check([&] { EXPECT_EQ(rig.Row(19).substr(37), "RETURN TO PROGRAM"); });
  rig.keys.Press(keys::Esc());
  EXPECT_FALSE(Baud(TransferDirection::Punch, true));
  EXPECT_FALSE(fake.IsOpen());
}

// One key sequence for the baud menu and the settings expected afterwards. A pacingUnits of 0 is
// expected both for an unpaced rate and when nothing was chosen.
struct BaudKeyCase {
  const char* what;
  TransferDirection direction;
  std::vector<Key> keys;
  bool chosen;
  int baudChoice;
  bool remoteStart;
  int pacingUnits;
};

// Adding WithParamInterface to the fixture lets TEST_P use its rig, port and helpers with a
// parameter.
class BaudKeys : public TransferTest, public ::testing::WithParamInterface<BaudKeyCase> {};

TEST_P(BaudKeys, ChooseTheRate) {
  const BaudKeyCase& c = GetParam();
  for (Key k : c.keys) rig.keys.Press(k);
  EXPECT_EQ(Baud(c.direction), c.chosen) << c.what;
  EXPECT_EQ(settings.baudChoice, c.baudChoice) << c.what;
  EXPECT_EQ(settings.remoteStart, c.remoteStart) << c.what;
  EXPECT_EQ(settings.pacingUnits, c.pacingUnits) << c.what;
  EXPECT_FALSE(fake.IsOpen()) << c.what;
}

// A sequence that begins with ignored keys needs a valid digit or ESC at the end, or the menu
// would go on waiting. Alt-3 while loading is followed by ESC and therefore chooses nothing, while
// Alt-3 while punching chooses rate 3 with remote start. The pacing expected for rates 3, 4 and 5
// is 15, 6 and 4 units; the other rates listed have none.
INSTANTIATE_TEST_SUITE_P(
    Keys, BaudKeys,
    ::testing::Values(
        BaudKeyCase{"digit 1", TransferDirection::Punch, {Key::Char('1')}, true, 1, false, 0},
        BaudKeyCase{"digit 3", TransferDirection::Punch, {Key::Char('3')}, true, 3, false, 15},
        BaudKeyCase{"digit 4", TransferDirection::Load, {Key::Char('4')}, true, 4, false, 6},
        BaudKeyCase{"digit 5", TransferDirection::Punch, {Key::Char('5')}, true, 5, false, 4},
        BaudKeyCase{"digit 7", TransferDirection::Punch, {Key::Char('7')}, true, 7, false, 0},
        BaudKeyCase{"Alt-3 punching", TransferDirection::Punch, {keys::AltDigit(3)}, true, 3, true, 15},
        BaudKeyCase{"Alt-7 punching", TransferDirection::Punch, {keys::AltDigit(7)}, true, 7, true, 0},
        BaudKeyCase{
            "Alt-3 loading is ignored", TransferDirection::Load, {keys::AltDigit(3), keys::Esc()}, false, 0, false, 0},
        BaudKeyCase{
            "Alt-8 is ignored", TransferDirection::Punch, {keys::AltDigit(8), Key::Char('2')}, true, 2, false, 0},
        BaudKeyCase{"F2 and 8 ignored, then 6",
                    TransferDirection::Punch,
                    {keys::F(2), Key::Char('8'), Key::Char('6')},
                    true,
                    6,
                    false,
                    0},
        BaudKeyCase{"ESC", TransferDirection::Punch, {keys::Esc()}, false, 0, false, 0}),
    [](const auto& info) { return test::WordsName(info.param.what); });

TEST_F(TransferTest, FunctionKeysSelectControllerPortsAndStayInTheMenu) {
  rig.keys.Press(keys::F(5));
  // Queued between F5 and F1, so it sees the line after exactly two selects: port 8 from opening
  // the menu and port 5 from F5. The codes 53 and 81 are '5' and 'Q'.
  rig.keys.Check([&] {
    EXPECT_EQ(fake.SentBytes(), kSelect8 + Bytes({20, 53, 20, 53, 20, 81}));
    EXPECT_EQ(rig.At(3, 30, 22), "BAUD RATES AVAILABLE :");
  });
  rig.keys.Press(keys::F(1));
  rig.keys.Press(keys::F(8));
  rig.keys.Press(Key::Char('2'));
  EXPECT_TRUE(Baud(TransferDirection::Load));
  EXPECT_EQ(settings.baudChoice, 2);
  // The selects appear in key order: 8 on entry, then 5, 1 and 8 again. F8 sends its bytes
  // although port 8 was already selected on entry.
  EXPECT_EQ(fake.SentBytes(),
            kSelect8 + Bytes({20, 53, 20, 53, 20, 81}) + Bytes({20, '1', 20, '1', 20, 'Q'}) + kSelect8);
}

TEST_F(TransferTest, BaudMenuWithAPortThatWillNotOpenShowsTheError) {
  for (bool fromEditor : {false, true}) {
    Rig r;
    FakeSerialPort port{r.clock};
    port.FailNextOpen(kDeviceUnavailable);
    r.p.com2 = &port;
    TransferSettings s;
    s.SerialDevice = "COM2:";
    s.fromEditor = fromEditor;
    // This is the "any key" that dismisses the error screen; without it the menu function would
    // not return.
    r.keys.Press(Key::Char('x'));
    bool chosen = true;
    ASSERT_EQ(r.Run([&](Platform& p) { chosen = ChooseBaudRate(p, s); }), Rig::End::Returned);
    EXPECT_FALSE(chosen);
    EXPECT_EQ(r.ErrorTones(), 1);
    EXPECT_EQ(r.AtTone(0, 10, 33, 14), "I/O ERROR # 68");
    // Both texts are compared over 34 columns, the length of the PROGRAM version. The MENU version
    // has 31 characters, so three blanks follow it.
    EXPECT_EQ(r.AtTone(0, 12, 26, 34),
              fromEditor ? "PRESS ANY KEY TO RETURN TO PROGRAM" : "PRESS ANY KEY TO RETURN TO MENU   ");
    EXPECT_TRUE(port.sent().empty());
  }
}

// A line that fails when the menu selects port 8, or when F5 selects port 5:
// shown like a port that would not open, and the menu is left.
TEST_F(TransferTest, ALineThatFailsOnASelectShowsTheError) {
  // With 0 bytes allowed, the port 8 select fails before the menu takes a key. With 6, the length
  // of kSelect8, that select passes and the first byte of the F5 select fails.
  for (const size_t allowed : {size_t{0}, kSelect8.size()}) {
    Rig r;
    FakeSerialPort port{r.clock};
    port.FailWriteAfter(allowed, kDeviceIoError);
    r.p.com1 = &port;
    TransferSettings s;
    r.keys.Press(keys::F(5));
    r.keys.Press(Key::Char('x'));
    bool chosen = true;
    ASSERT_EQ(r.Run([&](Platform& p) { chosen = ChooseBaudRate(p, s); }), Rig::End::Returned) << allowed;
    EXPECT_FALSE(chosen) << allowed;
    ASSERT_EQ(r.ErrorTones(), 1) << allowed;
    EXPECT_EQ(r.AtTone(0, 10, 33, 14), "I/O ERROR # 57") << allowed;
    EXPECT_FALSE(port.IsOpen()) << allowed;
  }
}

// A null port pointer must be reported just like a device that is unavailable, with error 68, and
// must not be dereferenced.
TEST_F(TransferTest, MissingPortShowsTheErrorToo) {
  rig.p.com1 = nullptr;
  rig.keys.Press(Key::Char('x'));
  EXPECT_FALSE(Baud(TransferDirection::Punch));
  EXPECT_EQ(rig.AtTone(0, 10, 33, 14), "I/O ERROR # 68");
}

// cts and dsr are the line states set on the port; the other numbers are what ReadPortRegisters
// must store for them.
struct RegisterCase {
  std::string device;
  bool cts, dsr;
  uint16_t mcr, msr;
  uint8_t reference;
};

class Registers : public TransferTest, public ::testing::WithParamInterface<RegisterCase> {};

TEST_P(Registers, AddressesByDeviceAndTheLinesBeforeTheTransfer) {
  const RegisterCase& c = GetParam();
  FakeSerialPort other{rig.clock};
  rig.p.com2 = &other;
  // The line states go to the port under test while the other one keeps its defaults, which are
  // both high. Reading the wrong port in the COM2 case with both lines low would give 48 where 0
  // is expected.
  FakeSerialPort& port = c.device == "COM2:" ? other : fake;
  port.cts = c.cts;
  port.dsr = c.dsr;
  settings.SerialDevice = c.device;
  ReadPortRegisters(rig.p, settings);  // closed: the lines read as nothing
  EXPECT_EQ(settings.mcrAddress, c.mcr);
  EXPECT_EQ(settings.msrAddress, c.msr);
  EXPECT_EQ(settings.lineReadyReference, 0);
  // The addresses follow from the device name and are set even for a closed port, but the line
  // states need an open one. That is why the registers are read a second time.
  ASSERT_EQ(port.Open(SerialSettings{2400, 'N', 8, 1}), kOk);
  ReadPortRegisters(rig.p, settings);
  EXPECT_EQ(settings.lineReadyReference, c.reference);
}

// The reference is the modem status masked to CTS (16) and DSR (32), so both high give 48. The
// addresses are the usual bases 0x3F8 and 0x2F8 plus 4 for modem control and plus 6 for modem
// status.
INSTANTIATE_TEST_SUITE_P(Lines, Registers,
                         ::testing::Values(RegisterCase{"COM1:", true, true, 0x3FC, 0x3FE, 48},
                                           RegisterCase{"COM1:", true, false, 0x3FC, 0x3FE, 16},
                                           RegisterCase{"COM1:", false, true, 0x3FC, 0x3FE, 32},
                                           RegisterCase{"COM2:", false, false, 0x2FC, 0x2FE, 0},
                                           RegisterCase{"COM2:", true, true, 0x2FC, 0x2FE, 48}),
                         [](const auto& info) {
                           const RegisterCase& c = info.param;
                           return test::WordsName(c.device) + (c.cts ? "_CTSOn" : "_CTSOff") +
                                  (c.dsr ? "_DSROn" : "_DSROff");
                         });

TEST_F(TransferTest, PortOfNamesTheDevice) {
  FakeSerialPort other{rig.clock};
  rig.p.com2 = &other;
  EXPECT_EQ(PortOf(rig.p, "COM1:"), &fake);
  EXPECT_EQ(PortOf(rig.p, "COM2:"), &other);
}

struct OpenCase {
  int baudChoice;
  int baud;
  int stopBits;
};

class OpenPort : public TransferTest, public ::testing::WithParamInterface<OpenCase> {};

// Opening for a transfer sends DC4 Q without a port digit, unlike the menu's select, so the
// controller port picked earlier is not named again. The reference of 48 shows that the lines were
// sampled during the open.
TEST_P(OpenPort, AtTheChosenRateThenDc4Q) {
  TransferLine line;
  line.settings.tapeCode = 3;
  line.settings.baudChoice = GetParam().baudChoice;
  ASSERT_EQ(OpenTransferPort(rig.p, line), kOk);
  ASSERT_TRUE(fake.IsOpen());
  const SerialSettings& s = fake.opens().back();
  EXPECT_EQ(s.baud, GetParam().baud);
  EXPECT_EQ(s.stopBits, GetParam().stopBits);
  EXPECT_EQ(s.parity, 'N');
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(fake.SentBytes(), Bytes({20, 'Q'}));
  EXPECT_EQ(line.settings.lineReadyReference, 48);
}

// Rate 110 alone takes two stop bits. With a start bit and 8 data bits that makes 11 bits, or 10
// characters a second; the other rates use 10 bits.
INSTANTIATE_TEST_SUITE_P(Rates, OpenPort,
                         ::testing::Values(OpenCase{1, 110, 2}, OpenCase{2, 300, 1}, OpenCase{3, 600, 1},
                                           OpenCase{4, 1200, 1}, OpenCase{5, 2400, 1}, OpenCase{6, 4800, 1},
                                           OpenCase{7, 9600, 1}),
                         [](const auto& info) { return "Baud" + std::to_string(info.param.baud); });

// The plotter's line: the settings carry parity and data bits into the open,
// and the line time of a character counts them.
TEST_F(TransferTest, ParityAndDataBitsOfTheSettingsReachTheOpen) {
  TransferLine line;
  line.settings.tapeCode = 3;
  line.settings.baudChoice = 5;
  // Seven data bits with parity, a start bit and a stop bit still make 10 bits, as 8N1 does.
  line.settings.parity = 'E';
  line.settings.dataBits = 7;
  ASSERT_EQ(OpenTransferPort(rig.p, line), kOk);
  const SerialSettings& s = fake.opens().back();
  EXPECT_EQ(s.baud, 2400);
  EXPECT_EQ(s.parity, 'E');
  EXPECT_EQ(s.dataBits, 7);
  EXPECT_EQ(s.stopBits, 1);
  EXPECT_EQ(fake.SentBytes(), Bytes({20, 'Q'}));
}

// ESC under RunTransfer: the port is closed and the bytes still waiting in
// the driver are thrown away; a port that will not open runs nothing.
TEST_F(TransferTest, RunTransferClosesThePortOnEveryWayOut) {
  TransferLine line;
  line.settings.tapeCode = 3;
  line.settings.baudChoice = 7;
  rig.keys.Timed(50, keys::Esc());
  // 500 bytes need about 520 ms at 9600 baud, so ESC at 50 ms falls well inside the transfer.
  // SendBytes leaves by throwing TransferAborted, which RunTransfer turns into the Aborted
  // outcome.
  TransferOutcome out = RunTransfer(rig.p, line, [](TransferLine& l) { SendBytes(l, std::string(500, 'A')); });
  EXPECT_EQ(out.end, TransferEnd::Aborted);
  EXPECT_FALSE(fake.IsOpen());
  EXPECT_GT(fake.discarded, 0);
  EXPECT_LE(fake.discarded, kMaxQueuedBytes);
  EXPECT_LT(fake.SentBytes().size(), 60u);  // about 50 ms at 960 characters a second

  // An exception type RunTransfer can't know: it must pass through to the caller, but with the
  // port closed first. The same line is used again, so a finished run must not prevent a new one.
  struct Other {};
  EXPECT_THROW(RunTransfer(rig.p, line, [](TransferLine&) { throw Other{}; }), Other);
  EXPECT_FALSE(fake.IsOpen());

  bool ran = false;
  // A failed open is reported in the outcome with its error code, not thrown, and the body is not
  // called.
  fake.FailNextOpen(kDeviceUnavailable);
  out = RunTransfer(rig.p, line, [&](TransferLine&) { ran = true; });
  EXPECT_EQ(out.end, TransferEnd::PortError);
  EXPECT_EQ(out.error, kDeviceUnavailable);
  EXPECT_FALSE(ran);
}

TEST_F(TransferTest, Com2OpensTheSecondPortWithItsRegisters) {
  FakeSerialPort other{rig.clock};
  rig.p.com2 = &other;
  TransferLine line;
  line.settings.SerialDevice = "COM2:";
  line.settings.tapeCode = 1;
  line.settings.baudChoice = 5;
  ASSERT_EQ(OpenTransferPort(rig.p, line), kOk);
  EXPECT_EQ(line.port, &other);
  EXPECT_EQ(line.settings.mcrAddress, 0x2FC);
  EXPECT_EQ(line.settings.msrAddress, 0x2FE);
  EXPECT_EQ(other.SentBytes(), Bytes({20, 'Q'}));
  // COM1 must not even see an attempt to open it.
  EXPECT_TRUE(fake.opens().empty());
}

TEST_F(TransferTest, OpenFailureIsReturnedAndNothingSent) {
  TransferLine line;
  line.settings.tapeCode = 1;
  line.settings.baudChoice = 5;
  fake.FailNextOpen(kPermissionDenied);
  // The driver's own code comes back unchanged, so the caller can show the right error number.
  EXPECT_EQ(OpenTransferPort(rig.p, line), kPermissionDenied);
  EXPECT_FALSE(fake.IsOpen());
  EXPECT_TRUE(fake.sent().empty());
}

TEST_F(TransferTest, PacingWaitsUnitsOf794thSecondPerCharacter) {
  struct Case {
    int baudChoice;
    int64_t lowMs, highMs;
  };
  // At 9600 baud there is no pacing; the line itself sets the pace, as only
  // a few bytes may wait in the driver: 794 characters of 10 bits take 827 ms.
  for (Case c : {Case{5, 4000, 4006}, Case{3, 15000, 15006}, Case{7, 820, 828}}) {
    Rig r;
    FakeSerialPort port{r.clock, 1 << 20};
    TransferLine line;
    line.p = &r.p;
    line.port = &port;
    line.settings.pacingUnits = kBaudList[c.baudChoice].pacingUnits;
    ASSERT_EQ(port.Open(SerialSettings{kBaudList[c.baudChoice].baud, 'N', 8, 1}), kOk);
    int64_t start = r.clock.Millis();
    SendBytes(line, std::string(794, 'A'));
    int64_t took = r.clock.Millis() - start;
    EXPECT_GE(took, c.lowMs) << c.baudChoice;
    EXPECT_LE(took, c.highMs) << c.baudChoice;
    EXPECT_EQ(port.SentBytes(), std::string(794, 'A'));
  }
}

TEST_F(TransferTest, EscWhileSendingAborts) {
  TransferLine line = OpenLine(3);  // about 19 ms a character
  rig.keys.Timed(100, keys::Esc());
  EXPECT_THROW(SendBytes(line, std::string(50, 'A')), TransferAborted);
  // About five characters fit into 100 ms at 18.9 ms each. The limits of 3 to 7 leave room for
  // where in a character the key is noticed.
  EXPECT_GT(fake.SentBytes().size(), 2u);
  EXPECT_LT(fake.SentBytes().size(), 8u);
}

TEST_F(TransferTest, F7AndF9SwitchThePlotToSteps) {
  for (int f : {7, 9}) {
    TransferLine line = OpenLine(3);
    // Six characters take about 113 ms, so the key arrives during the send. It sets a flag on the
    // line and, unlike ESC, does not throw.
    rig.keys.Timed(30, keys::F(f));
    SendBytes(line, "ABCDEF");
    EXPECT_TRUE(line.stepPlot) << f;
    // The next pass opens the port again through OpenLine, which also returns a new line with its
    // own stepPlot.
    fake.Close();
  }
}

struct FlowCase {
  int xoff, xon;
};

class XonXoff : public TransferTest, public ::testing::WithParamInterface<FlowCase> {};

// Without a pause the 20 characters would take about 380 ms, so the XOFF at 50 ms arrives after
// two or three of them and the XON at 1000 ms releases the rest. Comparing the whole text as well
// shows that the pause neither loses nor repeats a character.
TEST_P(XonXoff, XoffPausesUntilXon) {
  TransferLine line = OpenLine(3);
  int64_t t0 = rig.clock.Millis();
  fake.IncomingAt(t0 + 50, Bytes({'x', GetParam().xoff}));  // other bytes are discarded
  fake.IncomingAt(t0 + 1000, Bytes({GetParam().xon}));
  SendBytes(line, std::string(20, 'A'));
  EXPECT_EQ(fake.SentBytes(), std::string(20, 'A'));
  std::string before, during;
  for (const auto& s : fake.sent()) {
    if (s.ms < t0 + 50)
      before += s.bytes;
    else if (s.ms < t0 + 1000)
      during += s.bytes;
  }
  EXPECT_GE(before.size(), 2u);
  EXPECT_LE(during.size(), 1u);  // at most the character paced before the XOFF was seen
  EXPECT_EQ(SentFrom(t0 + 1000).size(), 20 - before.size() - during.size());
}

// The second pair is the first with bit 7 set: 19 + 128 is 0x93 and 17 + 128 is 0x91. A device
// that sends with a parity bit must be understood too.
INSTANTIATE_TEST_SUITE_P(Bit7, XonXoff, ::testing::Values(FlowCase{19, 17}, FlowCase{0x93, 0x91}),
                         [](const auto& info) {
                           return "Xoff" + std::to_string(info.param.xoff) + "_Xon" + std::to_string(info.param.xon);
                         });

// No XON ever arrives from the port here, so the key must be what ends the pause. Character 17 is
// Ctrl-Q, the same code as XON. Ten characters need about 190 ms, so a last byte at 600 ms or
// later proves that the sender really waited.
TEST_F(TransferTest, EnterOrCtrlQEndsAPause) {
  for (Key k : {keys::Enter(), Key::Char(17)}) {
    Rig r;
    FakeSerialPort port{r.clock};
    TransferLine line;
    line.p = &r.p;
    line.port = &port;
    line.settings.pacingUnits = 15;
    ASSERT_EQ(port.Open(SerialSettings{600, 'N', 8, 1}), kOk);
    int64_t t0 = r.clock.Millis();
    port.IncomingAt(t0 + 50, Bytes({19}));
    r.keys.Timed(600, k);
    SendBytes(line, std::string(10, 'A'));
    EXPECT_EQ(port.SentBytes(), std::string(10, 'A'));
    EXPECT_GE(port.sent().back().ms, t0 + 600);
  }
}

// A port whose CTS drops for a while in the clock's time.
class CtsDropPort : public FakeSerialPort {
 public:
  CtsDropPort(Clock& clock, int64_t from, int64_t to) : FakeSerialPort(clock), clock_(clock), from_(from), to_(to) {}
  uint8_t ModemStatus() override {
    uint8_t v = FakeSerialPort::ModemStatus();
    int64_t now = clock_.Millis();
    return (now >= from_ && now < to_) ? static_cast<uint8_t>(v & ~kMsrCts) : v;
  }

 private:
  Clock& clock_;
  int64_t from_, to_;
};

TEST_F(TransferTest, CtsLowHoldsTheSenderUntilItRises) {
  int64_t t0 = rig.clock.Millis();
  CtsDropPort port(rig.clock, t0 + 100, t0 + 800);
  rig.p.com1 = &port;
  TransferLine line;
  line.settings.tapeCode = 3;
  line.settings.baudChoice = 3;
  line.settings.pacingUnits = 15;
  // The open has to happen before the drop at t0 + 100, because the lines high at this moment
  // become the reference that the sender waits for. The next check confirms that both were seen
  // high.
  ASSERT_EQ(OpenTransferPort(rig.p, line), kOk);
  EXPECT_EQ(line.settings.lineReadyReference, 48);
  SendBytes(line, std::string(20, 'A'));
  EXPECT_EQ(port.SentBytes(), Bytes({20, 'Q'}) + std::string(20, 'A'));
  for (const auto& s : port.sent()) {
    // CTS falls at 100 ms, but a character already being paced, about 19 ms long, may still go
    // out; the silent span is therefore checked from 120 ms.
    EXPECT_FALSE(s.ms >= t0 + 120 && s.ms < t0 + 800) << s.ms;
  }
  EXPECT_GE(rig.clock.Millis(), t0 + 800);
}

// Lines that are low at the open give a reference of 0, so the sender has nothing to wait for.
// Otherwise a device that doesn't drive CTS or DSR would block the transfer from the first byte.
TEST_F(TransferTest, LinesLowBeforeTheTransferAreNoHold) {
  fake.cts = false;
  fake.dsr = false;
  TransferLine line;
  line.settings.tapeCode = 3;
  line.settings.baudChoice = 7;
  ASSERT_EQ(OpenTransferPort(rig.p, line), kOk);
  SendBytes(line, "ABC");
  EXPECT_EQ(fake.SentBytes(), Bytes({20, 'Q'}) + "ABC");
}

// A failed write is not returned or thrown; the sender pauses as after an XOFF. Three characters
// pass, the fourth fails, and with no XON coming it takes the ESC at 500 ms to end the wait.
TEST_F(TransferTest, AWriteErrorPausesTheSender) {
  TransferLine line = OpenLine(3);
  fake.FailWriteAfter(3, kDeviceFault);
  rig.keys.Timed(500, keys::Esc());
  int64_t t0 = rig.clock.Millis();
  EXPECT_THROW(SendBytes(line, std::string(10, 'A')), TransferAborted);
  EXPECT_EQ(fake.SentBytes(), "AAA");
  EXPECT_GE(rig.clock.Millis(), t0 + 500);
}

TEST_F(TransferTest, AReadErrorPausesUntilXon) {
  TransferLine line = OpenLine(3);
  int64_t t0 = rig.clock.Millis();
  // The byte gives the sender something to read, and that read is the one that fails. The pause
  // then lasts until the XON at 700 ms.
  fake.IncomingAt(t0 + 40, "z");
  fake.FailNextRead(kDeviceIoError);
  fake.IncomingAt(t0 + 700, Bytes({17}));
  SendBytes(line, std::string(10, 'A'));
  EXPECT_EQ(fake.SentBytes(), std::string(10, 'A'));
  // Equal strings mean that no write is stamped between 60 and 700 ms. The 20 ms after the failed
  // read allow for one character already in progress.
  EXPECT_EQ(SentFrom(t0 + 60), SentFrom(t0 + 700));  // nothing while paused
}

// Code 220 starts suppression and 218 ends it, and neither is sent. The state lives in the line
// and not in the call, so X is dropped in the first call and Y in the second. 'C' (67) leaves the
// table as 195, which is 67 + 128, while 'A' stays 65.
TEST_F(TransferTest, SendConvertedGoesThroughTheTableAndSuppression) {
  TransferLine line = OpenLine(7);
  line.send = BuildSendTable(1, false);
  SendConverted(line, Bytes({'C', 220, 'X'}));
  EXPECT_TRUE(line.suppression.suppressing);
  SendConverted(line, Bytes({'Y', 218, 'A'}));
  EXPECT_EQ(fake.SentBytes(), Bytes({195, 65}));
}

}  // namespace
}  // namespace ncw
