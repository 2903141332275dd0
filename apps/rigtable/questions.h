// The questions of the machine data dialog: what each one shows, and when it
// is skipped.
#pragma once

#include <string>
#include <vector>

#include "machine/machine_file.h"

namespace ncw {

struct QuestionLine {
  int row;
  int col;
  std::string text;
};

// The texts of question `item` (1-47) at their rows and columns. Items 28-41
// are the common group question (GroupQuestion) and have none here.
const std::vector<QuestionLine>& QuestionScreen(int item);

// The common group question, row 10, column 15: the group number printed as a
// list item (a blank, the digits, a blank).
std::string GroupQuestion(int groupNumber);

// Whether question `item` is skipped for the current values: the mills-only
// and lathes-only questions test item 1 for "1"; the tool-change questions
// need at least two tools.
bool SkipQuestion(int item, const MachineData& data);

}  // namespace ncw
