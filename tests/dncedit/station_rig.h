// A session of the DNC host's editor side on the headless screen: the rig,
// the station settings, and program files on a drive.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dncedit/editor_menu.h"
#include "support/frame_recorder.h"
#include "support/program_files.h"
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

  // PROG + number with this header and blocks, and its CONTENTS record.
  void Program(const std::string& number, const std::string& name, const std::vector<std::string>& blocks) {
    WriteProgramFile(rig, contents, number, name, blocks);
  }
  static std::vector<std::string> Numbered(int n, const std::string& stem = "B") { return NumberedBlocks(n, stem); }

  Rig rig;
  FrameRecorder frames;
  StationSettings settings;
  std::string contents;
};

}  // namespace ncw::test
