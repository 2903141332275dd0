// The steps of kelm's screen plot that the end-to-end tests share: the sample
// disk's machine and program, and main menu 7 up to the plotter question.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "support/rig.h"
#include "support/tmux.h"

namespace ncw::test {

inline void CopySamplePlot(const TempDir& disk) {
  const std::filesystem::path sample = std::filesystem::path(NCW_SOURCE_DIR) / "sample/disk";
  for (const char* name : {"MDF-VMC1", "PROG0012", "CONTENTS"}) std::filesystem::copy_file(sample / name, disk / name);
}

// Main menu 7, machine VMC1, program 0012, the X-Y view: the plotter question.
inline void ToThePlotterQuestion(TmuxSession& t) {
  ASSERT_TRUE(t.WaitForText("CHECK DATA + SCREEN-PLOT")) << t.Capture();
  t.SendKeys("7");
  ASSERT_TRUE(t.WaitFor(21, 23, "ENTER 4-CHARACTER MACHINE FILE NAME")) << t.Capture();
  t.SendText("VMC1");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitForText("0012")) << t.Capture();
  t.SendText("0012");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor(4, 26, "PLANE SELECTION FOR PLOTTING")) << t.Capture();
  t.SendKeys("1");
  ASSERT_TRUE(t.WaitFor(10, 24, "OUTPUT TO RS-232 PLOTTER ? (Y/N)")) << t.Capture();
}

}  // namespace ncw::test
