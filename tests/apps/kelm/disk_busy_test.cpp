// Another station holds the data directory's lock while kelm stores: kelm
// tells of it on the bottom row and gives up on ESC, as a refused store.
#include <gtest/gtest.h>

#include "apps/kelm/kelm.h"
#include "common/ui.h"
#include "doubles/held_files.h"
#include "platform/shared_disk.h"
#include "support/frame_recorder.h"
#include "support/rig.h"

namespace ncw::kelm {
namespace {

using test::Rig;

TEST(KelmDiskBusy, AStoreWaitingForAnotherStationsLockSaysSoAndEscGivesUp) {
  Rig rig;
  test::FrameRecorder frames;
  rig.p.display = &frames;
  const std::string program = "\": 0003 (FACE MILL)\"\r\n\"N10 G00\"\r\n";
  rig.File("CONTENTS", "\"0003\",\"FACE MILL\",8\r\n");
  rig.File("PROG0003", program);
  rig.File(std::string(SharedDisk::kLockFileName), "");
  test::HeldFiles other;
  ASSERT_TRUE(other.Hold(rig.c / std::string(SharedDisk::kLockFileName)));
  rig.keys.Type("1");
  rig.keys.Line("3");
  rig.keys.Line("N20 M30");
  rig.keys.Press(keys::F(9));
  rig.keys.Type("1");
  rig.keys.Type("y");  // over the program on the disk
  // ESC once the wait has been told of.
  rig.keys.Timed(static_cast<int>(kDiskBusyNoticeMs) + 500, keys::Esc());
  rig.keys.Check([&] {
    EXPECT_EQ(rig.At(10, 33, 14), "I/O ERROR # 75");
    EXPECT_EQ(rig.Row(25), "") << "the bottom row is as it was";
  });
  rig.keys.Type(" ");
  rig.Run([&](Platform& p) { RunKelm(p); });
  const int col = CentreColumn(kDiskBusyText.size());
  EXPECT_TRUE(frames.Showed(kDiskBusyRow, col, std::string(kDiskBusyText)));
  EXPECT_EQ(rig.Read("PROG0003"), program);
  EXPECT_EQ(rig.Read("CONTENTS"), "\"0003\",\"FACE MILL\",8\r\n");
}

}  // namespace
}  // namespace ncw::kelm
