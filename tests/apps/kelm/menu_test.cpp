/*
 * Checks the start-up title and the main menu: the texts and their places, the colour keys, the
 * choice and serial device returned, and the start of the machine data program. Tests of one
 * screen call StartUp or MainMenu directly, while those that need the way back to the menu run the
 * whole of RunKelm. Keys and checks share one queue, so a Check sees the screen as the keys before
 * it left it. Where no choice is queued, the screen is read after the script has run out.
 */
#include <gtest/gtest.h>

#include "apps/kelm/kelm.h"
#include "support/rig.h"

namespace ncw::kelm {
namespace {

using test::Rig;

struct MenuText {
  int row, col;
  const char* text;
};

TEST(MainMenu, ShowsItsTextsAtTheirPlaces) {
  Rig rig;
  rig.keys.Type("9");
  int rc = -1;
  Rig::End end = rig.Run([&](Platform& p) { rc = RunKelm(p); });
  EXPECT_EQ(end, Rig::End::Returned);
  EXPECT_EQ(rc, 0);

  // A second rig calls MainMenu with no keys at all, so the menu is still on the screen when its
  // texts are compared.
  Rig menu;
  KelmSettings settings{"C:\\", 7, 0, false};
  menu.Run([&](Platform& p) { MainMenu(p, settings); });
  const MenuText texts[] = {
      {1, 1, "C:\\"},
      {3, 38, "KELM"},
      {7, 24, "1    GENERATE OR EDIT PROGRAMS"},
      {8, 24, "2    PRINT HARD COPY ON PRINTER"},
      {9, 24, "3    PUNCH PROGRAM VIA RS-232"},
      {10, 24, "4    LOAD PROGRAM VIA RS-232"},
      {11, 24, "5    ERASE PROGRAM FROM DISK"},
      {13, 24, "6    CHECK PROGRAM FOR ERRORS"},
      {14, 24, "7    CHECK DATA + SCREEN-PLOT"},
      {15, 24, "8    ENTER MACHINE DATA FILE"},
      {17, 24, "9    EXIT & RETURN TO SYSTEM"},
      {18, 24, "0    DISPLAY FILES & SET DRIVE"},
  };
  for (const auto& t : texts) EXPECT_EQ(menu.At(t.row, t.col, static_cast<int>(std::string(t.text).size())), t.text);
  EXPECT_EQ(menu.Row(2), "");
  EXPECT_EQ(menu.Row(12), "");
  EXPECT_FALSE(menu.p.screen.CursorVisible());
  // The high digit of an attribute is the background and the low digit the foreground: 7 on 0
  // gives 0x07.
  EXPECT_EQ(menu.AttrAt(7, 24), 0x07);
}

TEST(MainMenu, StartUpShowsTheTitleForAMoment) {
  Rig rig;
  KelmSettings settings;
  int64_t start = rig.clock.Millis();
  rig.Run([&](Platform& p) { StartUp(p, settings); });
  EXPECT_EQ(rig.At(5, 29, 23), "KELM PROGRAMMING SYSTEM");
  int64_t pause = rig.clock.Millis() - start;
  EXPECT_GE(pause, 1000);
  EXPECT_LE(pause, 3000);
  EXPECT_EQ(settings.DataPath, "C:\\");
}

// Fn picks colour n - 1, for the foreground alone and for the background with Shift. F3 gives
// foreground 2, Shift-F3 would put 2 on 2 and is refused, and Shift-F2 gives background 1, hence
// the attribute 0x12.
TEST(MainMenu, ColourKeysOnAColourAdapter) {
  Rig rig;
  KelmSettings settings{"C:\\", 7, 0, false};
  rig.keys.Press(keys::F(3));       // foreground 2
  rig.keys.Press(keys::ShiftF(3));  // background 2 equals the foreground: refused
  rig.keys.Check([&] {
    EXPECT_EQ(rig.Row(1), "C:\\  COLOR = 2  0");
    EXPECT_EQ(rig.AttrAt(7, 24), 0x02);
  });
  rig.keys.Press(keys::ShiftF(2));  // background 1
  rig.keys.Check([&] {
    EXPECT_EQ(rig.Row(1), "C:\\  COLOR = 2  1");
    EXPECT_EQ(rig.AttrAt(7, 24), 0x12);
    EXPECT_EQ(rig.AttrAt(24, 80), 0x12) << "the whole screen takes the background";
  });
  rig.Run([&](Platform& p) { MainMenu(p, settings); });
  EXPECT_EQ(settings.ForegroundColour, 2);
  EXPECT_EQ(settings.BackgroundColour, 1);
  EXPECT_TRUE(settings.ColoursChanged);
}

TEST(MainMenu, ColourKeysAreIgnoredOnAMonochromeAdapter) {
  Rig rig(/*monochrome=*/true);
  KelmSettings settings{"C:\\", 7, 0, false};
  rig.keys.Press(keys::F(3));
  rig.keys.Press(keys::ShiftF(2));
  rig.Run([&](Platform& p) { MainMenu(p, settings); });
  EXPECT_FALSE(settings.ColoursChanged);
  EXPECT_EQ(settings.ForegroundColour, 7);
  EXPECT_EQ(rig.Row(1), "C:\\");
}

// Alt with a digit makes the same choice as the plain digit but selects COM2:. The three ignored
// keys come first in each case: if one of them ended the menu, the wrong choice would be returned.
TEST(MainMenu, ChoicesAndTheSerialDevice) {
  struct Case {
    Key key;
    int choice;
    const char* device;
  } cases[] = {
      {Key::Char('1'), 1, "COM1:"},        {Key::Char('0'), 0, "COM1:"},        {Key::Ext(keys::kAlt3), 3, "COM2:"},
      {Key::Ext(keys::kAlt4), 4, "COM2:"}, {Key::Ext(keys::kAlt7), 7, "COM2:"},
  };
  for (const auto& c : cases) {
    Rig rig;
    KelmSettings settings{"C:\\", 7, 0, false};
    rig.keys.Press(Key::Ext(keys::kAlt5));  // ignored, as are Alt-6 and other keys
    rig.keys.Press(Key::Ext(keys::kAlt6));
    rig.keys.Type("x");
    rig.keys.Press(c.key);
    MenuChoice got;
    ASSERT_EQ(rig.Run([&](Platform& p) { got = MainMenu(p, settings); }), Rig::End::Returned);
    EXPECT_EQ(got.choice, c.choice);
    EXPECT_EQ(got.SerialDevice, c.device);
  }
}

TEST(MainMenu, MachineDataProgramStartsInPlaceOrIsReportedMissing) {
  Rig rig;
  rig.keys.Type("8");
  rig.keys.Check([&] { EXPECT_EQ(rig.At(3, 38, 4), "KELM") << "the menu is usable again"; });
  rig.Run([&](Platform& p) { RunKelm(p); });
  EXPECT_EQ(rig.launcher.attempts, std::vector<std::string>{"rigtable"});
  EXPECT_EQ(rig.ErrorTones(), 1);
  // Read from the screen as it stood at the first error tone, because the menu has been drawn
  // again by the end of the run.
  EXPECT_EQ(rig.AtTone(0, 10, 26, 29), "`RIGTABLE.EXE' FILE NOT FOUND");

  Rig with;
  with.launcher.available = {"rigtable"};
  with.keys.Type("8");
  // When the program can be started it takes kelm's place, so the run ends as Replaced and not by
  // a return from RunKelm.
  EXPECT_EQ(with.Run([&](Platform& p) { RunKelm(p); }), Rig::End::Replaced);
  EXPECT_EQ(with.replacedBy, "rigtable");
}

}  // namespace
}  // namespace ncw::kelm
