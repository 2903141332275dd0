// A session of the DNC host's editor side on the headless screen: the rig,
// the station settings, and program files on a drive.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dncedit/editor_menu.h"
#include "support/frame_recorder.h"
#include "support/rig.h"

namespace ncw::test {

class StationRig : public ::testing::Test {
 protected:
  explicit StationRig(bool keepFrames = true) {
    if (keepFrames) rig.p.display = &frames;
  }

  Rig::End Menu() {
    return rig.Run([this](Platform& p) { RunEditorMenu(p, settings); });
  }

  // PROG + number in the quoted form with its CONTENTS record, on drive C
  // (or in `dir`).
  void Program(const std::string& number, const std::string& name, const std::vector<std::string>& blocks) {
    rig.File("PROG" + number, FormatProgram(HeaderBlock(number, name), blocks));
    contents += FormatDirRecord({number, name, CharacterCount(blocks)});
    rig.File("CONTENTS", contents);
  }
  static std::vector<std::string> Numbered(int n, const std::string& stem = "B") {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) out.push_back(stem + std::to_string(i));
    return out;
  }

  Rig rig;
  FrameRecorder frames;
  StationSettings settings;
  std::string contents;
};

}  // namespace ncw::test
