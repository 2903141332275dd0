#include <gtest/gtest.h>

#include <functional>
#include <string>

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

TEST(Keyboard, PolledKeysArriveAtACountOfLooksWithoutWaiting) {
  test::Rig rig;
  rig.keys.Polled(3, keys::Esc());
  rig.keys.Polled(1, Key::Char('a'));
  const int64_t start = rig.clock.Millis();
  EXPECT_FALSE(rig.p.Inkey().has_value());
  EXPECT_FALSE(rig.p.Inkey().has_value());
  EXPECT_EQ(rig.p.Inkey(), keys::Esc());     // the third look
  EXPECT_EQ(rig.p.Inkey(), Key::Char('a'));  // taken at the look that followed, in the same poll
  EXPECT_EQ(rig.clock.Millis(), start);      // no virtual time passes
  rig.keys.Polled(5, Key::Char('b'));
  EXPECT_EQ(rig.p.ReadKey(), Key::Char('b'));  // a wait for a key takes it at once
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

// The screen while work runs: changed at every step, a key look at every step.
TEST(Refresh, KeyLooksDuringWorkShowTheScreenAboutThirtyTimesASecond) {
  test::Rig rig;
  for (int step = 0; step < 1000; ++step) {
    rig.p.screen.PutText(1, 1, std::to_string(step));
    EXPECT_FALSE(rig.p.Inkey().has_value());
    rig.clock.Advance(1);
  }
  EXPECT_GE(rig.display.presents, 28);
  EXPECT_LE(rig.display.presents, 32);
  // The key wait at the end shows the last step at once.
  rig.keys.Type("x");
  int before = rig.display.presents;
  rig.p.ReadKey();
  EXPECT_EQ(rig.display.presents, before + 1);
}

TEST(Refresh, WaitsTonesAndKeyWaitsShowTheScreenAtOnce) {
  test::Rig rig;
  rig.p.screen.PutText(1, 1, "A");
  rig.p.Present();
  EXPECT_EQ(rig.display.presents, 1);
  rig.p.Present();
  EXPECT_EQ(rig.display.presents, 1) << "an unchanged screen is not sent again";

  struct Step {
    const char* what;
    std::function<void()> act;
    int shown;  // presents it makes right after a change
  };
  rig.keys.Type("k");
  const Step steps[] = {
      {"a pause", [&] { rig.p.Wait(500); }, 1},
      {"a tone", [&] { rig.p.Sound(800, 250); }, 1},
      {"a key wait", [&] { rig.p.ReadKey(); }, 1},
      {"show now", [&] { rig.p.Present(); }, 1},
      // A pause shorter than a frame belongs to the running work.
      {"a pacing wait", [&] { rig.p.Wait(1); }, 0},
      {"a key look", [&] { rig.p.Inkey(); }, 0},
  };
  for (const Step& step : steps) {
    rig.p.Present();
    rig.p.screen.PutText(2, 1, step.what);
    int before = rig.display.presents;
    step.act();
    EXPECT_EQ(rig.display.presents - before, step.shown) << step.what;
  }
}

TEST(Refresh, WaitWithoutAKeyboardSleeps) {
  test::Rig rig;
  rig.p.keys = nullptr;
  int64_t start = rig.clock.Millis();
  rig.p.Wait(120);
  EXPECT_EQ(rig.clock.Millis() - start, 120);
}

}  // namespace
}  // namespace ncw
