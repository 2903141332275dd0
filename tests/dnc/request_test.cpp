#include "dnc/request.h"

#include <gtest/gtest.h>

namespace ncw {
namespace {

TEST(DncRequest, CommandOrderAndProgramNumbers) {
  struct Case {
    std::string text;  // as received, before upper-casing
    std::string markers;
    RequestKind kind;
    std::string number;
    std::string argument;
  };
  const std::string dc2(1, '\x12');
  const Case cases[] = {
      {"START", "", RequestKind::Transmit, "0ART", "ART"},
      {"PR0005", "", RequestKind::Store, "0005", "0005"},
      {"t0001", "", RequestKind::Transmit, "0001", "0001"},
      {"0001t", "", RequestKind::Transmit, "0000", ""},
      {"T12", "", RequestKind::Transmit, "0012", "12"},
      {"T 0001%", "", RequestKind::Transmit, "0001", " 0001%"},
      {"T12.5", "", RequestKind::Transmit, "0125", "12.5"},
      {"R", "", RequestKind::Store, "0000", ""},
      {"P2", "", RequestKind::Directory, "0002", "2"},
      {"D12.3456", "", RequestKind::ProbedDimension, "1234", "12.3456"},
      {"D-1.25", "", RequestKind::ProbedDimension, "0125", "-1.25"},
      {"S", "", RequestKind::CycleStart, "0000", ""},
      {"F", "", RequestKind::CycleFinish, "0000", ""},
      {"O1234 G90", "O", RequestKind::Unsolicited, "1234", "1234 G90"},
      {"O1234 G90" + dc2, "O", RequestKind::None, "", ""},
      {"N10 O", "O", RequestKind::None, "", ""},
      {"O1234 G90", "", RequestKind::None, "", ""},
      // A program is stored only under four digits: a store of any other number is no request.
      {"X1 O55 S1", "XO", RequestKind::None, "", ""},  // X comes first in the field: 1O55
      {"O55 S1", "O", RequestKind::None, "", ""},      // 55S1
      {"\x14%S", "%", RequestKind::None, "", ""},      // 000S
      {"RABC", "", RequestKind::None, "", ""},
      {"R12", "", RequestKind::Store, "0012", "12"},
      {"TABC", "", RequestKind::Transmit, "0ABC", "ABC"},  // asked for, it is not found
      {"G90 X1", "", RequestKind::None, "", ""},
      // A program's first line begins with its marker: the T, R and P of its
      // comment are no request.
      {"O0061 (UNSOLICITED PART)", "O", RequestKind::Unsolicited, "0061", "0061 (UN"},
      {"O0061 (PART)" + dc2, "O", RequestKind::Transmit, "0000", ")" + dc2},  // a DC2 after it: no marker
      {"T0061 (O)", "O", RequestKind::Transmit, "0061", "0061 (O)"},          // a marker later in the line
      {"P0061", "OP", RequestKind::Unsolicited, "0061", "0061"},              // any marker of the field
      {"T../../ETC", "", RequestKind::Transmit, "00ET", "../../ET"},          // never a path: letters and digits only
  };
  for (const Case& c : cases) {
    const Request r = ParseRequest(UpperCaseRequest(c.text), c.markers);
    EXPECT_EQ(r.kind, c.kind) << c.text;
    if (c.kind == RequestKind::None) continue;
    EXPECT_EQ(r.programNumber, c.number) << c.text;
    EXPECT_EQ(r.fileName, "PROG" + c.number) << c.text;
    EXPECT_EQ(r.argument, c.argument) << c.text;
    EXPECT_EQ(r.unsolicited, c.kind == RequestKind::Unsolicited) << c.text;
  }
}

// The drip-feed form is no request of any other kind, with the usual
// markers of a port, and only the whole form is one.
TEST(DncRequest, DripFeedForm) {
  struct Case {
    std::string text;
    bool drip;
    std::string number, block;
    bool words;
  };
  const Case cases[] = {
      {"*12", true, "0012", "", false},
      {"*0012 N500", true, "0012", "N500", false},
      {"*0012N500M", true, "0012", "N500", true},
      {"* 12 n0500 m", true, "0012", "N0500", true},
      {"*AB", true, "00AB", "", false},
      {"*", false, "", "", false},
      {"*12345", false, "", "", false},
      {"*12 N", false, "", "", false},
      {"*12 N500 X", false, "", "", false},
      {"T12", false, "", "", false},
      {"12*", false, "", "", false},
  };
  for (const Case& c : cases) {
    const std::string text = UpperCaseRequest(c.text);
    const std::optional<DripRequest> r = ParseDripRequest(text);
    EXPECT_EQ(r.has_value(), c.drip) << c.text;
    if (c.drip) {
      EXPECT_EQ(ParseRequest(text, "O:%").kind, RequestKind::None) << c.text;
      EXPECT_EQ(r->programNumber, c.number) << c.text;
      EXPECT_EQ(r->startBlock, c.block) << c.text;
      EXPECT_EQ(r->restartWords, c.words) << c.text;
    }
  }
}

TEST(DncRequest, UpperCasingTouchesLettersOnly) { EXPECT_EQ(UpperCaseRequest("t0001 {a}z\xe1"), "T0001 {A}Z\xe1"); }

TEST(DncRequest, DataMarkerPositionAndStoredDc2) {
  EXPECT_EQ(FindDataMarker("G1 O12", "O"), 4u);
  EXPECT_EQ(FindDataMarker("O12 \xda", "O"), 0u);  // the stored DC2 counts like DC2
  EXPECT_EQ(FindDataMarker("\x12O12", "O"), 2u);   // only a DC2 after the marker stops it
  EXPECT_EQ(FindDataMarker("O", "O"), 0u);
}

TEST(DncRequest, MachineBytesDecodeThroughTheReceiveColumn) {
  const HostTables t = BuildHostTables(false);
  // Even-parity "T" (0xD4) and "1" (0x31): the parity bit is stripped.
  EXPECT_EQ(DecodeRequest("\xd4\x31", t.receive, kReceiveAscii), "T1");
  // EIA: T is 35 and 1 is 1; 3 is no EIA code and is dropped.
  EXPECT_EQ(DecodeRequest(std::string("\x23\x03\x01", 3), t.receive, kReceiveEia), "T1");
}

TEST(DncRequest, NoCommandMessage) {
  EXPECT_EQ(NoCommandText("G90"), "G90 does not contain a command character (T,R,P,S,F,or P)");
}

}  // namespace
}  // namespace ncw
