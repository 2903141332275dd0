/*
 * Checks how the text of DNCDATA becomes the host's settings. FindDncData looks for the file on
 * the drives, DncDataLines cuts its bytes into lines, and ParseDncData reads the lines by
 * position: link, options, log, then five lines for each port. Odd or missing lines do not stop
 * the parse but give defaults; ConfigProblem afterwards reports too many port records, and
 * ParseLink alone rejects a bad link line.
 */
#include "dnc/config.h"

#include <gtest/gtest.h>

#include "support/rig.h"

namespace ncw {
namespace {

// The first line is a valid link whenever there is one, and the rest repeat the fill text, so a
// test can choose the line count alone.
std::vector<std::string> Lines(size_t n, std::string_view fill = "") {
  std::vector<std::string> lines(n, std::string(fill));
  if (n >= 1) lines[0] = "COM1:9600";
  return lines;
}

// Traced through the rounding: 4 lines give 2/5 = 0.4 and no port, 5 lines give 0.6 and one port,
// 14 give 2.4 and two, 15 give 2.6 and three. Two lines of a record are therefore enough for it to
// count, and fewer than two lines in all still give 0.
TEST(DncConfig, PortCountIsTheNearestIntegerOfLinesLessTwoOverFive) {
  struct Case {
    size_t lines;
    int records;
  };
  // 3 + 5n lines make n ports; a part record counts from 3 of its 5 lines on.
  for (Case c : {Case{0, 0},
                 {1, 0},
                 {2, 0},
                 {3, 0},
                 {4, 0},
                 {5, 1},
                 {8, 1},
                 {10, 2},
                 {12, 2},
                 {13, 2},
                 {14, 2},
                 {15, 3},
                 {43, 8},
                 {45, 9},
                 {200, 40}}) {
    EXPECT_EQ(PortRecordsOf(c.lines), c.records) << c.lines << " lines";
    const DncConfig cfg = ParseDncData(Lines(c.lines));
    EXPECT_EQ(cfg.portRecords, c.records) << c.lines << " lines";
    // The record count is kept uncut beside the limited port count, because ConfigProblem needs
    // the true number for its message.
    EXPECT_EQ(cfg.portCount, std::min(c.records, kMaxDncPorts)) << c.lines << " lines";
  }
}

TEST(DncConfig, ThreeLinesConfigureNoPortAndEveryBaudIs300) {
  const DncConfig cfg = ParseDncData({"COM1:9600", "", "ACTIVITY"});
  EXPECT_EQ(cfg.portCount, 0);
  // Port takes numbers from 1 to kMaxDncPorts whether configured or not, and an unconfigured port
  // holds the default settings, so callers need no check against portCount.
  for (int port = 1; port <= kMaxDncPorts; ++port) {
    EXPECT_EQ(cfg.Port(port), PortSettings{}) << port;
    EXPECT_EQ(cfg.Port(port).baud, 300) << port;
  }
  EXPECT_EQ(ConfigProblem(cfg), "");
}

TEST(DncConfig, PortRecordsAreFiveLinesEachInFileOrder) {
  // Fifteen lines: three of heading, two full records and two lines of a third, and 13/5 = 2.6
  // rounds to 3 ports. An empty baud line gives 300, while an empty drive stays empty.
  const DncConfig cfg = ParseDncData({"COM1:9600", "P", "LOG", "1200", "3", "B", "A:", "O%",  //
                                      "", "0", "", "C", "", "4800", "1"});
  ASSERT_EQ(cfg.portCount, 3);
  EXPECT_EQ(cfg.Port(1), (PortSettings{1200, 3, "B:", "A:", "O%"}));
  EXPECT_EQ(cfg.Port(2), (PortSettings{300, 0, "", "C:", ""}));
  // Port 3 has two of its five lines; the missing ones are empty.
  EXPECT_EQ(cfg.Port(3), (PortSettings{4800, 1, "", "", ""}));
  EXPECT_EQ(cfg.Port(4), PortSettings{});
}

TEST(DncConfig, DriveDesignatorGetsAColonWhenItHasNone) {
  EXPECT_EQ(DriveDesignator("B"), "B:");
  EXPECT_EQ(DriveDesignator("B:"), "B:");
  EXPECT_EQ(DriveDesignator(""), "");
  // A colon anywhere is enough, so a path with its drive stays as it is; text without one gets a
  // colon at its end even when it is a path, as the next case shows.
  EXPECT_EQ(DriveDesignator("C:\\NC\\"), "C:\\NC\\");
  EXPECT_EQ(DriveDesignator("\\NC"), "\\NC:");
}

TEST(DncConfig, OptionLineWithAPAnywhereTurnsTheQuotedFormatOn) {
  for (auto [line, on] : {std::pair{"plain", true}, {"P", true}, {"xxpxx", true}, {"", false}, {"QRS", false}}) {
    EXPECT_EQ(ParseDncData({"COM1:9600", line, ""}).quotedFormat, on) << line;
  }
  // A file that ends before the option line has the quoted format off, as with an empty line.
  EXPECT_FALSE(ParseDncData({"COM1:9600"}).quotedFormat);
}

// Only a "2" in the fourth place picks COM2, whatever stands before it; shorter text falls back to
// COM1. The fixed line parameters are appended to any text, even an empty one, because checking
// the link is the work of ParseLink.
TEST(DncConfig, FourthCharacterOfTheLinkTextPicksTheModemStatusAddress) {
  for (auto [line, address] : {std::pair{"COM2:9600", kModemStatusCom2},
                               {"COM1:9600", kModemStatusCom1},
                               {"com2:1200", kModemStatusCom2},
                               {"XYZ2", kModemStatusCom2},
                               {"COM", kModemStatusCom1},
                               {"", kModemStatusCom1}}) {
    const DncConfig cfg = ParseDncData({line});
    EXPECT_EQ(cfg.modemStatusAddress, address) << line;
    EXPECT_EQ(cfg.linkText, std::string(line) + ",N,8,1,CS,DS") << line;
  }
}

TEST(DncConfig, LogDestination) {
  using K = LogDestination::Kind;
  // The printer is recognised only in all capitals or all small letters; the mixed "Lpt1" becomes
  // a file name. An empty line means no log.
  for (auto [line, want] : {std::pair{"", LogDestination{}},
                            {"LPT1", LogDestination{K::Printer, ""}},
                            {"lpt1", LogDestination{K::Printer, ""}},
                            {"Lpt1", LogDestination{K::File, "Lpt1"}},
                            {"ACTIVITY", LogDestination{K::File, "ACTIVITY"}},
                            {"B:\\LOG\\ACT.TXT", LogDestination{K::File, "B:\\LOG\\ACT.TXT"}}}) {
    EXPECT_EQ(ParseDncData({"COM1:9600", "", line}).log, want) << line;
  }
}

TEST(DncConfig, MoreThanEightPortRecordsAreAProblemForTheStartUp) {
  const DncConfig eight = ParseDncData(Lines(43, "1"));
  EXPECT_EQ(ConfigProblem(eight), "");
  // 48 lines give 46/5 = 9.2, so 9 records, of which 8 become ports.
  const DncConfig nine = ParseDncData(Lines(48, "1"));
  EXPECT_EQ(nine.portCount, 8);
  EXPECT_EQ(ConfigProblem(nine), "DNCDATA holds 9 port records -- at most 8 ports can be configured");
}

TEST(DncConfig, AtMost200LinesAreHeld) {
  std::string bytes;
  for (int i = 0; i < 205; ++i) bytes += "L" + std::to_string(i) + "\r\n";
  // Lines are numbered from L0, so the 200th and last one held is L199; the five after it are
  // dropped without an error.
  const auto lines = DncDataLines(bytes);
  ASSERT_EQ(lines.size(), kMaxDncDataLines);
  EXPECT_EQ(lines.back(), "L199");
  // The CR LF that ends the text starts no further line, but the blank line before the end is
  // kept, since lines have their meaning by position.
  EXPECT_EQ(DncDataLines("COM1:9600\r\nP\r\n\r\n"), (std::vector<std::string>{"COM1:9600", "P", ""}));
}

// Text without a number counts as 0, a valid column, whereas a number outside 0 to 3 gives -1.
// PortTapeColumn below turns that -1 into column 0.
TEST(DncConfig, PortTapeCodeIsTheNumericValueWhenItNamesAColumn) {
  for (auto [text, code] :
       {std::pair{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"", 0}, {" 3", 3}, {"4", -1}, {"-1", -1}, {"X", 0}}) {
    EXPECT_EQ(PortTapeCode(text), code) << text;
  }
}

// The baud rate and tape code lines are read into numbers once, as the
// pacing and the transfers take them: the whole numeric value of the baud
// line (300 for an empty one), and the tape code column, even parity for a
// line that names none.
TEST(DncConfig, BaudAndTapeCodeLinesAreReadAsNumbers) {
  struct Case {
    const char* baud;
    const char* code;
    long baudRate;
    int column;
  };
  // Fractions are cut off, not rounded, and text after the number is ignored. Only an empty baud
  // line means 300: "X" gives 0, and "-300" stays negative, so users of the rate must cope with
  // both.
  for (const Case c : {Case{"1200", "3", 1200, 3},
                       {"", "", 300, 0},
                       {"134.9", " 2", 134, 2},
                       {"X", "4", 0, 0},
                       {"9600 BAUD", "1.7", 9600, 1},
                       {"-300", "-1", -300, 0},
                       {" 110", "X", 110, 0}}) {
    const DncConfig cfg = ParseDncData({"COM1:9600", "", "", c.baud, c.code, "", "", ""});
    EXPECT_EQ(cfg.Port(1).baud, c.baudRate) << c.baud;
    EXPECT_EQ(PortBaud(c.baud), c.baudRate) << c.baud;
    EXPECT_EQ(cfg.Port(1).tapeColumn, c.column) << c.code;
    EXPECT_EQ(PortTapeColumn(c.code), c.column) << c.code;
  }
}

// The device name comes out in capitals with its colon. Parity, data bits and stop bits are not
// read from the line but are always N, 8 and 1.
TEST(DncLink, LineOneGivesTheDeviceAndItsSpeed) {
  LinkDevice link;
  ASSERT_EQ(ParseLink("COM1:9600", link), 0);
  EXPECT_EQ(link.device, "COM1:");
  EXPECT_EQ(link.com, 1);
  EXPECT_EQ(link.settings.baud, 9600);
  EXPECT_EQ(link.settings.parity, 'N');
  EXPECT_EQ(link.settings.dataBits, 8);
  EXPECT_EQ(link.settings.stopBits, 1);
  ASSERT_EQ(ParseLink("com2:1200", link), 0);
  EXPECT_EQ(link.device, "COM2:");
  EXPECT_EQ(link.com, 2);
  EXPECT_EQ(link.settings.baud, 1200);
}

TEST(DncLink, ABadDeviceOrSpeedIsABadFileName) {
  // The link line is read more strictly than a port's baud line: a trailing space, a letter O
  // among the digits, a missing colon or a speed too large to hold each fail.
  for (const char* line : {"COM1:", "COM1:96OO", "COM1:12345", "COM1:9600 ", "COM1:-300", "COM3:9600", "COM19600", "",
                           "LPT1:9600", "COM1:99999999999"}) {
    LinkDevice link;
    // The marker shows that a failed parse leaves the caller's link as it was, so the device is
    // not half replaced.
    link.device = "untouched";
    EXPECT_EQ(ParseLink(line, link), kBadFileName) << line;
    EXPECT_EQ(link.device, "untouched") << line;
  }
}

TEST(DncData, FoundOnTheCurrentDriveFirstThenAThroughF) {
  test::Rig rig;
  const auto b = rig.AddDrive('B');
  const auto e = rig.AddDrive('E');
  // No file on any drive gives no value, which callers can tell apart from an empty list of lines.
  EXPECT_FALSE(FindDncData(*rig.dos).has_value());

  test::WriteHostFile(e / "DNCDATA", "COM2:4800\r\nE\r\n");
  EXPECT_EQ(FindDncData(*rig.dos), (std::vector<std::string>{"COM2:4800", "E"}));
  // B: now wins over E:, and the small letters show that the name is matched without regard to
  // case.
  test::WriteHostFile(b / "dncdata", "COM1:2400\r\nB\r\n");
  EXPECT_EQ(FindDncData(*rig.dos), (std::vector<std::string>{"COM1:2400", "B"}));
  // The current drive (C:) comes before A:.
  rig.File("DNCDATA", "COM1:9600\r\nC\r\n");
  EXPECT_EQ(FindDncData(*rig.dos), (std::vector<std::string>{"COM1:9600", "C"}));
  // With E: current its file wins, although those on B: and C: are still there.
  ASSERT_EQ(rig.dos->SelectDrive('E'), 0);
  EXPECT_EQ(FindDncData(*rig.dos), (std::vector<std::string>{"COM2:4800", "E"}));
}

}  // namespace
}  // namespace ncw
