// Main menu choices that hand over to other functions and come back.
#include <gtest/gtest.h>

#include "apps/kelm/kelm.h"
#include "support/rig.h"

namespace ncw::kelm {
namespace {

using test::Rig;

// Starts each test with one stored program: PROG0003 holds its text, and its CONTENTS record gives
// the number, name and character count (16) that the printed heading repeats.
class Dispatch : public ::testing::Test {
 protected:
  Dispatch() {
    rig.clock.Set(2026, 12, 22, 9, 30, 0);
    rig.File("CONTENTS", "\"0003\",\"FACE MILL\",16\r\n");
    rig.File("PROG0003", "\": 0003 (FACE MILL)\"\r\n\"N10 G00\"\r\n\"N20 M30\"\r\n");
  }
  Rig rig;
};

TEST_F(Dispatch, PrintingAStoredProgramReturnsToTheMenu) {
  rig.keys.Type("2");
  rig.keys.Line("3");
  rig.keys.Type("n");
  rig.keys.Check([&] { EXPECT_EQ(rig.At(3, 38, 4), "KELM"); });
  rig.Run([&](Platform& p) { RunKelm(p); });
  EXPECT_EQ(rig.printer.output,
            "\x1b@\r\n"
            "PROGRAM NUMBER : 0003\r\n"
            "PROGRAM NAME   : FACE MILL\r\n"
            "CHARACTERS     : 16 \r\n"
            "FEET OF TAPE   : .13 \r\n"
            "DATE & TIME    : 12-22-2026  09:30:02\r\n"  // after the 2 s title
            "\r\n"
            " 1   N10 G00\r\n"
            " 2   N20 M30\r\n"
            "\f");
}

TEST_F(Dispatch, PrintingFromTheEditorReturnsToTheOutputMenu) {
  rig.keys.Type("1");
  rig.keys.Line("3");
  rig.keys.Press(keys::F(9));
  rig.keys.Type("2");
  rig.keys.Type("n");
  rig.keys.Check([&] { EXPECT_EQ(rig.At(7, 35, 15), "PRINT HARD COPY"); });
  rig.keys.Press(keys::F(10));
  rig.keys.Check([&] { EXPECT_EQ(rig.At(3, 38, 4), "KELM") << "no change, so no caution"; });
  rig.Run([&](Platform& p) { RunKelm(p); });
  // The editor's number, name and running count; its range without the header block.
  const std::string& out = rig.printer.output;
  EXPECT_NE(out.find("PROGRAM NUMBER : 0003\r\nPROGRAM NAME   : FACE MILL\r\nCHARACTERS     : 16 \r\n"),
            std::string::npos);
  // The first blank line ends the heading, and + 4 skips its two CR LF pairs, so the listing is
  // compared to its last byte. Without a blank line, npos + 4 would wrap to 3 and the comparison
  // would start near the head of the report.
  EXPECT_EQ(out.substr(out.find("\r\n\r\n") + 4), " 1   N10 G00\r\n 2   N20 M30\r\n\f");
}

}  // namespace
}  // namespace ncw::kelm
