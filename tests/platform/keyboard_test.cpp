#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/rig.h"

namespace ncw {
namespace {

TEST(Keyboard, TypedKeysWaitForABlockingRead) {
  test::Rig rig;
  rig.keys.Type("ab");
  EXPECT_FALSE(rig.p.Inkey().has_value());
  rig.p.FlushKeys();
  EXPECT_EQ(rig.p.ReadKey(), Key::Char('a'));
  EXPECT_EQ(rig.p.ReadKey(), Key::Char('b'));
  EXPECT_THROW(rig.p.ReadKey(), ScriptEnded);
}

TEST(Keyboard, TimedKeysArriveDuringWaitsAndVirtualTimePasses) {
  test::Rig rig;
  rig.keys.Timed(1500, keys::Esc());
  int64_t start = rig.clock.Millis();
  rig.p.Wait(1000);
  EXPECT_FALSE(rig.p.Inkey().has_value());
  rig.p.Wait(1000);
  EXPECT_EQ(rig.clock.Millis() - start, 2000);
  auto k = rig.p.Inkey();
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(*k, keys::Esc());
}

TEST(Keyboard, CapsLockDeliversLettersAsCapitals) {
  // A terminal cannot tell Shift from the user's own Caps Lock: whatever case
  // arrives, a letter is a capital while the bit is set.
  test::Rig rig;
  rig.keys.Type("aB1z");
  rig.keys.Press(Key::Ext(keys::kAltA));
  rig.keys.Type("q");
  rig.p.keyboardFlags |= Platform::kCapsLockBit;
  EXPECT_EQ(rig.p.ReadKey().ch, 'A');
  EXPECT_EQ(rig.p.ReadKey().ch, 'B');
  EXPECT_EQ(rig.p.ReadKey().ch, '1');
  EXPECT_EQ(rig.p.ReadKey().ch, 'Z');
  EXPECT_EQ(rig.p.ReadKey(), Key::Ext(keys::kAltA));
  rig.p.keyboardFlags &= ~Platform::kCapsLockBit;
  EXPECT_EQ(rig.p.ReadKey().ch, 'q');
}

TEST(Keyboard, TrappedKeysUnwindAWait) {
  test::Rig rig;
  rig.p.SetTrap(keys::kF9, true);
  rig.p.EnableTraps(true);
  rig.keys.Timed(200, keys::F(1));
  rig.keys.Timed(200, keys::F(9));
  try {
    rig.p.Wait(5000);
    FAIL() << "the trap was not noticed";
  } catch (const KeyTrapped& t) {
    EXPECT_EQ(t.scan, keys::kF9);
  }
  EXPECT_LT(rig.clock.Millis(), 1000);
  EXPECT_EQ(rig.p.Inkey(), keys::F(1));  // an untrapped key stays pending
}

TEST(Keyboard, ChecksRunWhenTheProgramWaitsForAKey) {
  test::Rig rig;
  int seen = 0;
  rig.keys.Check([&] { seen = 1; });
  rig.keys.Type("x");
  EXPECT_FALSE(rig.p.Inkey().has_value());
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(rig.p.ReadKey().ch, 'x');
  EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace ncw
