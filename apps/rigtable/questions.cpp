// The 47 questions of the machine data dialog: their screens and skip rules.
#include "apps/rigtable/questions.h"

#include <initializer_list>

#include "common/text.h"

namespace ncw {
namespace {

using Lines = std::vector<QuestionLine>;

// Numbered answers: the digit in one column, its text in another, on every
// second row from firstRow.
Lines Choices(int firstRow, int digitCol, int textCol, std::initializer_list<const char*> texts) {
  // Each answer becomes two lines on the same row. Four texts from row 10 with columns 20 and 28
  // put the digits 1 to 4 in column 20 and the texts in column 28, on rows 10, 12, 14 and 16.
  Lines out;
  int row = firstRow, digit = 1;
  for (const char* t : texts) {
    out.push_back({row, digitCol, std::to_string(digit++)});
    out.push_back({row, textCol, t});
    row += 2;
  }
  return out;
}

// The first list comes in by value, so the second is appended to a copy of it and the lines keep
// their order: heading first, then choices, or choices first, then a note.
Lines Join(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Lines Accel(const char* axis) {
  return {{10, 18, std::string("ENTER ACCEL/DECEL TIME FOR ") + axis + " AXIS (in milliseconds)."},
          {12, 18, "IF EXACT ACCEL/DECEL TIME IS NOT KNOWN, ENTER `150'."}};
}

// The caller's text ends the sentence, with its own full stop if it has one. Item 20 does not use
// this, because it also explains lathes and machines without a zero return.
Lines Limit(const char* text) {
  return {{10, 12, std::string("ENTER DISTANCE FROM MACHINE HOME (set-up point) TO  ") + text}};
}

std::vector<Lines> BuildScreens() {
  // One element more than there are items lets the item number be the index. Element 0 stays
  // empty, and so do 28 to 41, whose text depends on a running group number.
  std::vector<Lines> q(kMachineItems + 1);
  q[1] = Join({{8, 30, "SELECT MACHINE TYPE:"}},
              Choices(10, 20, 28,
                      {"MILL,DRILL OR MACHINING CENTER", "LATHE WITH FRONT TOOL POST",
                       "REAR TOOL POST (X+ = LARGER DIAMETER)", "REAR TOOL POST (X- = LARGER DIAMETER)"}));
  q[2] = Choices(10, 25, 30, {"X AXIS DIAMETER PROGRAMMING", "X AXIS RADIUS PROGRAMMING "});
  q[3] = {{10, 23, "ENTER X AXIS RAPID SPEED (INCHES/MIN.)"}};
  q[4] = {{10, 23, "ENTER Y AXIS RAPID SPEED (INCHES/MIN.)"}};
  q[5] = {{10, 23, "ENTER Z AXIS RAPID SPEED (INCHES/MIN.)"}};
  q[6] = Choices(10, 24, 29, {"RAPID MOVES ARE NOT INTERPOLATED", "RAPID MOVES ARE STRAIGHT LINES"});
  q[7] = Accel("X");
  q[8] = Accel("Y");
  q[9] = Accel("Z");
  q[10] = {{10, 23, "ENTER NUMBER OF TOOL OFFSETS AVAILABLE"}};
  q[11] = {{10, 19, "NUMBER OF TOOLS (if no tool changer enter 1)"}};
  q[12] = {{10, 20, "ENTER AVERAGE TOOL CHANGE TIME (in seconds)"}};
  q[13] = Choices(10, 20, 25,
                  {"T-CODES ARE USED ONLY FOR TOOL SELECTION", "LAST DIGIT OF T-CODE SPECIFIES TOOL OFFSET",
                   "LAST 2 DIGITS OF T-CODE SPECIFIES OFFSET"});
  q[14] = {{10, 18, "ENTER ALL ILLEGAL ADDRESSES AS A STRING OF LETTERS"}, {12, 30, "EXAMPLE:     BCJQVY [ENTER]"}};
  q[15] = {{10, 21, "ENTER ALL ADDRESSES WHICH CAN BE NEGATIVE"}, {12, 27, "EXAMPLE:    XYZIJKPQD [ENTER]"}};
  q[16] = {{10, 18, "ENTER ALL ADDRESSES WHICH CAN HAVE A DECIMAL POINT"},
           {12, 21, "IF DECIMAL POINT IS NOT USED, PRESS [ENTER]"}};
  q[17] = Choices(10, 22, 27,
                  {"WITHOUT A DECIMAL POINT, `X 1' = X .0001", "`X 1' = X 100.0000 (LEADING ZERO METHOD)",
                   "`X 1' = X 10.0000  (LEADING ZERO METHOD)"});
  // The heading takes row 10, so the choices start two rows lower: .001 on row 12, .0001 on row 14
  // and .00001 on row 16.
  q[18] = Join({{10, 26, "PROGRAMMING INCREMENT (INCH)"}}, Choices(12, 35, 40, {".001", ".0001", ".00001"}));
  q[19] = Join({{10, 24, "PROGRAMMING INCREMENT (METRIC)"}}, Choices(12, 35, 40, {".01 mm", ".001 mm", ".0001 mm"}));
  q[20] = {{10, 12, "ENTER DISTANCE FROM MACHINE HOME (zero - return point) TO"},
           {12, 12, "THE  +X TRAVEL LIMIT (in inches). FOR LATHES WITH DIAMETER"},
           {14, 12, "PROGRAMMING ENTER RADIUS VALUE. IF MACHINE HAS NO ZERO-RETURN"},
           {16, 12, "FEATURE, ANY CONVENIENT SET-UP POINT CAN BE SUBSTITUTED."}};
  q[21] = Limit("-X LIMIT.");
  q[22] = Limit("+Y LIMIT.");
  q[23] = Limit("-Y LIMIT");
  q[24] = Limit("+Z LIMIT");
  q[25] = Limit("-Z LIMIT");
  q[26] = {{10, 10, "ENTER ALL G-CODES OF GROUP # 0  AS A STRING OF NUMBERS. USE 2 DIGITS"},
           {12, 10, "PER G-CODE. DO NOT USE COMMAS OR THE LETTER `G' IN THE STRING."},
           {14, 10, "EXAMPLE: (IF THE GROUP CONSISTS OF G04,G28,AND G29)  042829 [ENTER]"}};
  q[27] = {{10, 15, "ENTER ALL G-CODES OF GROUP # 1 AS A STRING OF NUMBERS"}, {12, 25, "EXAMPLE:   00010203 [ENTER]"}};
  // 28-41: the common group question, built with the group number when shown.
  q[42] =
      Join(Choices(10, 18, 23, {"POWER-UP STATE IS RAPID TRAVERSE (G00)", "POWER-UP STATE IS G01 (CUTTING FEEDRATE)"}),
           {{15, 22, "NOTE:  IF G00/G01 ARE NOT USED, ENTER `2'"}});
  // Two choices from row 10 end on row 12, which leaves row 16 free for the note.
  q[43] = Join(Choices(10, 21, 26, {"POWER-UP STATE IS ABSOLUTE (G90)", "POWER-UP STATE IS INCREMENTAL (G91)"}),
               {{16, 17, "(LATHES USING U AND W FOR INCREMENTAL ANSWER  `1')"}});
  q[44] = Choices(10, 19, 24,
                  {"POWER-UP STATE IS INCH PROGRAMMING", "POWER-UP STATE IS METRIC PROGRAMMING",
                   "G-CODE MUST BE SPECIFIED (FANUC SYSTEM 6)"});
  q[45] = {{10, 12, "ENTER ALL M-CODES USED AS A STRING OF NUMBERS. USE 2 DIGITS"},
           {12, 12, "PER M-CODE. DO NOT USE COMMAS OR THE LETTER `M' IN THE STRING."},
           {14, 16, "EXAMPLE (FOR M00,M03,M04,M05,M30):  0003040530 [ENTER]"}};
  // Digit and text share one string here, so the blanks inside it set the text column: the digit
  // stands in column 21 and the text starts in column 27.
  q[46] = {{10, 15, "WHEN F-CODE IS PROGRAMMED WITHOUT A DECIMAL POINT:"},
           {12, 21, "1     `F 1' = 1 INCH/MIN. (10mm/MIN.)"},
           {14, 21, "2     `F 1' = .1 INCH/MIN. (1mm/MIN.)"},
           {16, 21, "3     `F 1' = .01 INCH/MIN. (.1mm/MIN.)"},
           {18, 21, "4     `F 1' = .001 INCH/MIN. (.01mm/MIN.)"}};
  q[47] = {{10, 17, "1    POWER - UP STATE IS FEED/MINUTE (G98/G94)"},
           {12, 17, "2    POWER - UP STATE IS FEED/REVOLUTION (G99/G95)"}};
  return q;
}

}  // namespace

const std::vector<QuestionLine>& QuestionScreen(int item) {
  // Built once, on the first call. Both lists are static, so the returned reference stays valid
  // after the call.
  static const std::vector<Lines> screens = BuildScreens();
  static const Lines none;
  // The range is tested before the cast, since a negative item would turn into a huge index.
  // Anything outside 1 to kMachineItems gives the empty list.
  if (item < 1 || item > kMachineItems) return none;
  return screens[static_cast<size_t>(item)];
}

std::string GroupQuestion(int groupNumber) {
  // NumItem brings a blank on each side, so group 2 reads "GROUP # 2  AS A STRING", spaced like
  // the fixed text of item 26.
  return "ENTER ALL G-CODES OF GROUP #" + NumItem(groupNumber) + " AS A STRING OF NUMBERS";
}

bool SkipQuestion(int item, const MachineData& data) {
  // Both tests read the current data on every call, so a changed machine type or tool count takes
  // effect for the questions that follow in the same pass. Skipping only hides a question; the
  // value stored for it is left alone.
  bool mill = IsMill(data);
  bool oneTool = ItemNumber(data.toolCount) < 2;
  switch (item) {
    // Diameter or radius programming and the feed per minute or revolution state are asked for
    // lathes only.
    case 2:
    case 47: return mill;
    // The Y axis questions, rapid speed, acceleration time and both travel limits, are asked for
    // mills only.
    case 4:
    case 8:
    case 22:
    case 23: return !mill;
    case 12: return oneTool;
    // The offset digits of the T-code matter here only for a lathe with at least two tools.
    case 13: return mill || oneTool;
    default: return false;
  }
}

}  // namespace ncw
