/*
 * Runs FileDisplay with scripted keys and checks which data path and current drive it leaves
 * behind. The fixture lays out drives backed by host directories before each of its tests, and
 * Change queues a "y" and a path before running the display. One last test goes through RunKelm to
 * see what the menu shows for a drive that is not ready.
 */
#include <gtest/gtest.h>

#include "apps/kelm/kelm.h"
#include "support/rig.h"

namespace ncw::kelm {
namespace {

using test::Rig;

class DriveSelect : public ::testing::Test {
 protected:
  // B: is left standing in \OLD while C: stays the current drive, so that a bare "b:" can be told
  // from "B:\". A: is mapped to a directory that is not created, which makes it a drive without a
  // disk.
  DriveSelect() {
    b = rig.AddDrive('B');
    std::filesystem::create_directories(b / "NC");
    std::filesystem::create_directories(b / "OLD");
    std::filesystem::create_directories(rig.c / "NC");
    rig.MapDrive('A', rig.c / "no-disk-in-drive");
    EXPECT_EQ(kOk, rig.dos->ChangeDir("B:\\OLD"));
    settings.DataPath = "C:\\";
  }
  // Main menu choice 0 with a reply to "Enter [drive:] + [path]".
  void Change(const std::string& reply) {
    rig.keys.Type("y");
    rig.keys.Line(reply);
    rig.Run([&](Platform& p) { FileDisplay(p, settings); });
  }
  Rig rig;
  std::filesystem::path b;
  KelmSettings settings;
};

TEST_F(DriveSelect, DriveLetterAloneKeepsItsDirectory) {
  Change("b:");
  EXPECT_EQ(settings.DataPath, "B:\\OLD");
  EXPECT_EQ(rig.dos->CurrentDrive(), 'B');
}

TEST_F(DriveSelect, DriveAndPath) {
  Change("B:\\NC");
  EXPECT_EQ(settings.DataPath, "B:\\NC");
}

TEST_F(DriveSelect, PathOnTheCurrentDrive) {
  Change("\\NC");
  EXPECT_EQ(settings.DataPath, "C:\\NC");
  std::string bdir;
  EXPECT_EQ(kOk, rig.dos->CurrentDir('B', bdir));
  EXPECT_EQ(bdir, "OLD");
}

TEST_F(DriveSelect, DotDotFromTwoLevelsDownClimbsOne) {
  std::filesystem::create_directories(rig.c / "NC" / "OLD");
  ASSERT_EQ(rig.dos->ChangeDir("C:\\NC\\OLD"), 0);
  Change("..");
  EXPECT_EQ(settings.DataPath, "C:\\NC");
  Change("..");
  EXPECT_EQ(settings.DataPath, "C:\\");
}

TEST_F(DriveSelect, AnUnreadyDriveChangesNothing) {
  Change("A:");
  EXPECT_EQ(settings.DataPath, "C:\\");
  EXPECT_EQ(rig.dos->CurrentDrive(), 'C');
  Change("C:\\MISSING");
  EXPECT_EQ(settings.DataPath, "C:\\") << "a missing directory leaves the real current one";
}

TEST_F(DriveSelect, FileDisplayListsFilesAndAsks) {
  rig.File("PROG0012", "x");
  rig.File("CONTENTS", "x");
  rig.keys.Type("n");
  rig.Run([&](Platform& p) { FileDisplay(p, settings); });
  EXPECT_NE(rig.Dump().find("PROG0012"), std::string::npos);
  EXPECT_NE(rig.Dump().find("CONTENTS"), std::string::npos);
  EXPECT_NE(rig.Dump().find("Bytes free"), std::string::npos);
  EXPECT_NE(rig.Dump().find("DRIVE IS NOW: C:\\"), std::string::npos);
  // "DRIVE IS NOW: C:\" has 17 characters: column 39 - 8.5, to the nearest, 31 (30.5 rounds up).
  bool found = false;
  for (int r = 1; r <= 25; ++r)
    if (rig.At(r, 31, 17) == "DRIVE IS NOW: C:\\") found = true;
  EXPECT_TRUE(found) << rig.Dump();
  found = false;
  // 21 characters: 39 - 10.5 = 28.5, which rounds up to column 29.
  for (int r = 1; r <= 25; ++r)
    if (rig.At(r, 29, 21) == "CHANGE DRIVE ?  (Y/N)") found = true;
  EXPECT_TRUE(found);
}

TEST(FileDisplay, AnEmptyDirectorySaysSo) {
  Rig rig;
  KelmSettings settings{"C:\\", 7, 0, false};
  rig.keys.Type("n");
  rig.Run([&](Platform& p) { FileDisplay(p, settings); });
  EXPECT_EQ(rig.At(1, 35, 10), "DISK EMPTY");
}

TEST(CurrentPath, DefaultWhenTheDriveIsNotReady) {
  Rig rig;
  rig.MapDrive('A', rig.c / "no-disk-in-drive");
  // Selecting the drive succeeds with nothing behind it; the missing disk shows only in the path
  // on the menu's first row.
  EXPECT_EQ(kOk, rig.dos->SelectDrive('A'));
  rig.keys.Check([&] { EXPECT_EQ(rig.Row(1), "DEFAULT"); });
  rig.keys.Type("9");
  rig.Run([&](Platform& p) { RunKelm(p); });
}

}  // namespace
}  // namespace ncw::kelm
