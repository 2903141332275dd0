// Fixed pauses and tones against line timing, under the pause factor.
#include <gtest/gtest.h>

#include "platform/host.h"
#include "support/rig.h"

namespace ncw {
namespace {

using test::Rig;

TEST(PauseScale, ShortensPausesAndTonesButNotWaits) {
  Rig rig;
  rig.p.pauseScale = 0.05;
  int64_t start = rig.clock.Millis();
  rig.p.Pause(2000);
  // The factor multiplies the length: 2000 ms * 0.05 = 100 ms.
  EXPECT_EQ(rig.clock.Millis() - start, 100);
  start = rig.clock.Millis();
  rig.p.Wait(2000);
  EXPECT_EQ(rig.clock.Millis() - start, 2000) << "a wait is line timing";
  rig.p.Sound(98, 500);
  ASSERT_EQ(rig.speaker.tones.size(), 1u);
  // The tone is shortened too: 500 ms * 0.05 = 25 ms.
  EXPECT_EQ(rig.speaker.tones[0].ms, 25);
}

TEST(PauseScale, AtOneEveryPauseIsWhole) {
  Rig rig;
  const int64_t start = rig.clock.Millis();
  rig.p.Pause(2000);
  rig.p.Sound(800, 250);
  EXPECT_EQ(rig.clock.Millis() - start, 2250);
}

// A complete number from 0 to 1 is taken as the factor; unset, empty, out-of-range or partly
// numeric text gives 1, which leaves pauses whole. NaN compares false with both bounds, so merely
// rejecting values below 0 or above 1 would let it through.
TEST(PauseScale, TheSettingsText) {
  const struct {
    const char* text;
    double scale;
  } cases[] = {{nullptr, 1}, {"", 1},     {"0.05", 0.05}, {"0", 0},    {"1", 1},
               {"2", 1},     {"-0.5", 1}, {"0.5x", 1},    {"fast", 1}, {"nan", 1}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(PauseScaleFrom(c.text), c.scale) << (c.text ? c.text : "(unset)");
}

}  // namespace
}  // namespace ncw
