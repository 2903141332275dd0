/*
 * Drives the tone, prompt and input helpers through a simulated machine, then reads back its
 * speaker, clock, keyboard and screen.
 */
#include "common/ui.h"

#include <gtest/gtest.h>

#include "support/rig.h"

namespace ncw {
namespace {

TEST(Ui, ErrorPauseIsTheLowToneThenSilence) {
  test::Rig rig;
  int64_t start = rig.clock.Millis();
  ErrorPause(rig.p);
  ASSERT_EQ(rig.speaker.tones.size(), 1u);
  EXPECT_EQ(rig.speaker.tones[0], (ToneEvent{98, 500}));
  // The tone takes 500 of the 1000 units; the rest is the silence.
  EXPECT_EQ(rig.clock.Millis() - start, 1000);
  Beep(rig.p);
  EXPECT_EQ(rig.speaker.tones[1], (ToneEvent{800, 250}));
}

TEST(Ui, YesNoTakesOnlyYAndN) {
  test::Rig rig;
  // The x and q are consumed without ending the question.
  rig.keys.Type("xqn");
  char answer = 0;
  rig.Run([&](Platform& p) { answer = AskYesNo(p); });
  EXPECT_EQ(answer, 'N');
  EXPECT_TRUE(rig.keys.Empty());
}

TEST(Ui, LineInputEchoesEditsAndEnds) {
  test::Rig rig;
  rig.keys.Type("B:\\NX");
  // The backspace removes the X, so the C lands after "B:\N".
  rig.keys.Press(Key::Char(8));
  rig.keys.Line("C");
  std::string text;
  rig.Run([&](Platform& p) { text = LineInputAt(p, 12, 25, "Enter [drive:] + [path] "); });
  EXPECT_EQ(text, "B:\\NC");
  EXPECT_EQ(rig.At(12, 25, 29), "Enter [drive:] + [path] B:\\NC");
}

TEST(Ui, CentreColumnOfTheHost) {
  EXPECT_EQ(CentreColumn(0), 40);
  // Half of 5 is not rounded down first: 37.5 becomes 37, not 38.
  EXPECT_EQ(CentreColumn(5), 37);
  EXPECT_EQ(CentreColumn(24), 28);
}

}  // namespace
}  // namespace ncw
