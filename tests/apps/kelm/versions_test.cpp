// kelm's stores and erases keep what they replace as a version, made by kelm.
#include <gtest/gtest.h>

#include "apps/kelm/kelm.h"
#include "support/rig.h"
#include "support/versions.h"

namespace ncw::kelm {
namespace {

using test::Rig;

// The count of 16 in CONTENTS is two blocks of 7 characters, each counted with one more.
const std::string kFaceMill = "\": 0003 (FACE MILL)\"\r\n\"N10 G00\"\r\n\"N20 M30\"\r\n";

class KeptVersions : public ::testing::Test {
 protected:
  KeptVersions() {
    rig.File("CONTENTS", "\"0003\",\"FACE MILL\",16\r\n");
    rig.File("PROG0003", kFaceMill);
  }
  Rig rig;
};

// The typed N10 takes the place of the block with the same number and N20 stays. G91 is as long as
// G00, so the count remains 16 and only the text tells the kept version from the new program.
TEST_F(KeptVersions, StoringFromTheEditorKeepsTheProgramItReplaces) {
  rig.keys.Type("1");
  rig.keys.Line("3");
  rig.keys.Line("N10 G91");
  rig.keys.Press(keys::F(9));
  rig.keys.Type("1");
  rig.keys.Type("Y");
  rig.keys.Press(keys::F(10));
  rig.keys.Check([&] { EXPECT_EQ(rig.At(3, 38, 4), "KELM"); });
  rig.Run([&](Platform& p) { RunKelm(p); });
  EXPECT_EQ(rig.Read("PROG0003"), "\": 0003 (FACE MILL)\"\r\n\"N10 G91\"\r\n\"N20 M30\"\r\n");
  test::ExpectKept(rig.dos.get(), "0003", "kelm", ChangeKind::Edited, DirRecord{"0003", "FACE MILL", 16}, kFaceMill);
}

// Erasing also empties CONTENTS, so the kept version must carry the record along with the text.
TEST_F(KeptVersions, ErasingKeepsTheProgramAndItsRecord) {
  rig.keys.Type("5");
  rig.keys.Line("3");
  rig.keys.Type("Y");
  rig.keys.Check([&] { EXPECT_EQ(rig.At(3, 38, 4), "KELM"); });
  rig.Run([&](Platform& p) { RunKelm(p); });
  EXPECT_FALSE(rig.Has("PROG0003"));
  test::ExpectKept(rig.dos.get(), "0003", "kelm", ChangeKind::Erased, DirRecord{"0003", "FACE MILL", 16}, kFaceMill);
  // Neither the directory nor the browser's listing shows the versions.
  EXPECT_EQ(rig.Read("CONTENTS"), "");
}

}  // namespace
}  // namespace ncw::kelm
