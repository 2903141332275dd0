// Program files for session tests: a program in the quoted form with its
// CONTENTS record, and blocks numbered in order.
#pragma once

#include <string>
#include <vector>

#include "store/program_store.h"
#include "support/rig.h"

namespace ncw::test {

// PROG + number with this header and blocks on drive C; its record is added
// to `contents`, which is written as CONTENTS.
inline void WriteProgramFile(Rig& rig, std::string& contents, const std::string& number, const std::string& name,
                             const std::vector<std::string>& blocks) {
  rig.File("PROG" + number, FormatProgram(HeaderBlock(number, name), blocks));
  contents += FormatDirRecord({number, name, CharacterCount(blocks)});
  rig.File("CONTENTS", contents);
}

// Blocks "B1", "B2", ...
inline std::vector<std::string> NumberedBlocks(int n, const std::string& stem = "B") {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

}  // namespace ncw::test
