// A session of the editor on the headless screen: the rig, an editor
// configuration on drive C, helpers for program files and raw screen cells,
// and a display that keeps every frame (screens shown only during a pause).
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "editor/edit_buffer.h"
#include "support/frame_recorder.h"
#include "support/program_files.h"
#include "support/rig.h"

namespace ncw::test {

class EditorRig : public ::testing::Test {
 protected:
  EditorRig() {
    rig.p.display = &frames;
    config.store = ProgramStore{rig.dos.get(), ""};
    config.palette = Palette{7, 1};
    config.pathText = [] { return std::string("C:\\NC"); };
  }

  Rig::End Edit() {
    return rig.Run([this](Platform& p) { EnterEditor(p, config); });
  }

  // PROG + number with this header and blocks, and its CONTENTS record.
  void Program(const std::string& number, const std::string& name, const std::vector<std::string>& blocks) {
    WriteProgramFile(rig, contents, number, name, blocks);
  }
  static std::vector<std::string> Numbered(int n, const std::string& stem = "B") { return NumberedBlocks(n, stem); }

  // Raw CP437 cells.
  uint8_t Ch(int row, int col) const { return rig.p.screen.At(row, col).ch; }
  std::string Cells(int row, int col, int len) const { return rig.p.screen.Text(row, col, len); }
  // The row of the ► (0 when none).
  int PointerRow() const {
    for (int r = 1; r <= 18; ++r)
      if (Ch(r, 1) == 16) return r;
    return 0;
  }

  Rig rig;
  FrameRecorder frames;
  EditorConfig config;
  std::string contents;
};

// Cells that differ between two screens.
inline std::set<std::pair<int, int>> Changed(const Screen& a, const Screen& b) {
  std::set<std::pair<int, int>> out;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      if (!(a.At(r, c) == b.At(r, c))) out.insert({r, c});
  return out;
}

}  // namespace ncw::test
