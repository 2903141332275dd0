// Drawing the editing screen: the window of 18 blocks, the rule, the status
// line, the current block, the entry field and the key bar. Every update
// writes only what changes for its step, so that a key costs the terminal a
// few cells and not a screen.
#include "editor/edit_screen.h"

#include <algorithm>

#include "common/text.h"

namespace ncw {
namespace editor {

namespace {

constexpr int kRowTextWidth = 65;     // block text on a window row, columns 9-73
constexpr int kBlockRowWidth = 71;    // the current block on row 22, columns 3-73
constexpr int kNumberWidth = 6;       // block number field, columns 3-8
constexpr int kEntryFieldWidth = 65;  // row 23, columns 3-67, cleared by a refresh

// Text cut so that it never runs past column 80 into the next row.
std::string_view Fit(std::string_view text, int col) {
  size_t room = static_cast<size_t>(std::max(0, kCols - col + 1));
  return text.substr(0, std::min(text.size(), room));
}

void Put(Platform& p, int row, int col, std::string_view text, uint8_t attr) {
  if (col < 1 || col > kCols) return;
  p.screen.PutText(row, col, Fit(text, col), attr);
}

void PutCh(Platform& p, int row, int col, uint8_t ch, uint8_t attr) {
  if (col < 1 || col > kCols) return;
  p.screen.PutText(row, col, std::string(1, static_cast<char>(ch)), attr);
}

void ShowStatusNumbers(Platform& p, const EditSession& s, const EditorConfig& c) {
  uint8_t normal = c.palette.Normal();
  Put(p, kStatusRow, 24, PadRight(NumItem(s.buffer.End() - 1), kNumberWidth), normal);
  Put(p, kStatusRow, 38, PadRight(NumItem(static_cast<double>(s.buffer.Characters())), 7), normal);
  Put(p, kStatusRow, 56, FeetOfTape(s.buffer.Characters()), normal);
}

// The right end of the entry field: ←, "- ", character 14, two blanks.
const std::string kFieldEnd = {static_cast<char>(27), '-', ' ', static_cast<char>(14), ' ', ' '};

void DrawKeyBar(Platform& p, EditSession& s, const EditorConfig& c) {
  if (c.keyBar == KeyBarStyle::LabelLine) {
    for (int k = 1; k <= 10; ++k) p.screen.SetKeyLabel(k, c.keyLabels[static_cast<size_t>(k - 1)]);
    p.screen.ShowKeyLabels(true);
  } else {
    int col = 1;
    for (int k = 1; k <= 10; ++k) {
      std::string number = std::to_string(k);
      Put(p, kKeyBarRow, col, number, c.palette.Normal());
      col += static_cast<int>(number.size());
      const std::string& label = c.keyLabels[static_cast<size_t>(k - 1)];
      Put(p, kKeyBarRow, col, label, c.palette.Reverse());
      col += static_cast<int>(label.size());
      if (k < 10) Put(p, kKeyBarRow, col++, " ", c.palette.Normal());
    }
  }
  s.shown.keyBar = true;
}

}  // namespace

void PutAt(Platform& p, int row, int col, std::string_view text, uint8_t attr) { Put(p, row, col, text, attr); }

void ShowMarkNumbers(Platform& p, const EditSession& s, const EditorConfig& c) {
  uint8_t normal = c.palette.Normal();
  const MarksAndModes& m = s.marks;
  if (m.mark1)
    Put(p, kPointerRow, kMarkColumn, std::string(1, static_cast<char>(kMarkNumberChar)) + std::to_string(m.mark1),
        normal);
  if (m.mark2)
    Put(p, kBlockRow, kMarkColumn, std::string(1, static_cast<char>(kMarkNumberChar)) + std::to_string(m.mark2),
        normal);
}

int RowOfBlock(const EditSession& s, int block) { return s.window.RowOf(block, s.buffer.End()); }

void DrawBlockRow(Platform& p, const EditSession& s, const EditorConfig& c, int block) {
  int row = RowOfBlock(s, block);
  if (row == 0) return;
  uint8_t normal = c.palette.Normal();
  std::string cells;
  cells += block == s.window.current ? static_cast<char>(kPointerChar) : ' ';
  cells += s.marks.Marked(block) ? static_cast<char>(kMarkChar) : ' ';
  cells += PadRight(NumItem(block), kNumberWidth);
  cells += PadRight(s.buffer[block], kRowTextWidth);
  // A loaded block longer than the row runs on to column 80: what it left
  // there goes too.
  Put(p, row, 1, PadRight(cells, kCols), normal);
}

namespace {

void PointerCells(Platform& p, const EditSession& s, const EditorConfig& c, int row) {
  int block = s.window.top + row - 1;
  bool shown = block <= s.window.LastShown(s.buffer.End());
  std::string cells;
  cells += shown && block == s.window.current ? static_cast<char>(kPointerChar) : ' ';
  cells += shown && s.marks.Marked(block) ? static_cast<char>(kMarkChar) : ' ';
  Put(p, row, 1, cells, c.palette.Normal());
}

}  // namespace

void DrawPointerColumns(Platform& p, const EditSession& s, const EditorConfig& c) {
  for (int row = 1; row <= kWindowRows; ++row) PointerCells(p, s, c, row);
}

void DrawPointerColumnOf(Platform& p, const EditSession& s, const EditorConfig& c, int block) {
  if (int row = RowOfBlock(s, block)) PointerCells(p, s, c, row);
}

void ShowDiamond(Platform& p, EditSession& s, const EditorConfig& c) {
  int col = s.entry.copyPointer + 2;
  ShownMarks& shown = s.shown;
  if (shown.diamondColumn == col) return;
  EraseDiamond(p, s, c);
  if (col >= kMarkColumn) return;  // past the end of a block loaded longer than the screen has room for
  if (shown.arrowColumn == col) shown.arrowColumn = 0;  // the ♦ takes the ↓'s cell
  PutCh(p, kPointerRow, col, kDiamondChar, c.palette.Normal());
  shown.diamondColumn = col;
}

void EraseDiamond(Platform& p, EditSession& s, const EditorConfig& c) {
  int& column = s.shown.diamondColumn;
  if (!column) return;
  // Mark 1's number stands from column 74 on; the ♦ never reaches it, but a
  // blank must not wipe it either.
  if (column < kMarkColumn) PutCh(p, kPointerRow, column, ' ', c.palette.Normal());
  column = 0;
}

void ShowArrow(Platform& p, EditSession& s, const EditorConfig& c) {
  EraseArrow(p, s, c);
  int col = s.entry.searchColumn + 2;
  if (col >= kMarkColumn) return;
  // A hit at the first position shares column 3 with the ♦.
  if (s.shown.diamondColumn == col) s.shown.diamondColumn = 0;
  PutCh(p, kPointerRow, col, kArrowChar, c.palette.Normal());
  s.shown.arrowColumn = col;
}

void EraseArrow(Platform& p, EditSession& s, const EditorConfig& c) {
  int& column = s.shown.arrowColumn;
  if (!column) return;
  if (column < kMarkColumn) PutCh(p, kPointerRow, column, ' ', c.palette.Normal());
  column = 0;
}

void ShowModeLabel(Platform& p, const EditSession& s, const EditorConfig& c) {
  const char* label = nullptr;
  switch (s.marks.mode) {
    case EditMode::Subprogram: label = "SUB PROG."; break;
    case EditMode::Numbering: label = "N-NUMBERS"; break;
    case EditMode::Paragraph: label = "PARAGRAPH"; break;
    case EditMode::None: break;
  }
  if (label)
    Put(p, kStatusRow, kModeColumn, PadRight(label, 10), c.palette.BrightBlink());
  else
    Put(p, kStatusRow, kModeColumn, Spaces(10), c.palette.Normal());
}

void DrawEditScreen(Platform& p, EditSession& s, const EditorConfig& c) {
  Screen& scr = p.screen;
  uint8_t normal = c.palette.Normal();
  scr.SetAttr(normal);
  scr.ShowCursor(false);
  scr.Cls();
  s.shown = ShownMarks{};  // the screen is blank
  const int last = s.window.LastShown(s.buffer.End());
  for (int b = s.window.top; b <= last; ++b) DrawBlockRow(p, s, c, b);
  if (s.entry.searchColumn) ShowArrow(p, s, c);
  ShowModeLabel(p, s, c);
  ShowMarkNumbers(p, s, c);
  p.FlushKeys();
  Put(p, kStatusRow, 30, "BLOCKS", normal);
  Put(p, kStatusRow, 45, "CHARACTERS", normal);
  Put(p, kStatusRow, 63, " FEET OF TAPE", normal);
  Put(p, kRuleRow, 1, Repeat(static_cast<char>(kRuleChar), 79), normal);
  Put(p, kEntryRow, 1, std::string{'-', static_cast<char>(26)}, normal);
  RefreshStatus(p, s, c);
}

void HideKeyBar(Platform& p, EditSession& s, const EditorConfig& c) {
  if (c.keyBar == KeyBarStyle::LabelLine)
    p.screen.ShowKeyLabels(false);
  else
    Put(p, kKeyBarRow, 1, Spaces(kCols - 1), c.palette.Normal());
  s.shown.keyBar = false;
}

Key KeyWait(Platform& p, EditSession& s) {
  s.entry.keep = false;
  p.screen.Locate(kEntryRow, static_cast<int>(s.entry.line.size()) + 3);
  p.screen.ShowCursor(true, 6, 7);
  Key k = p.ReadKey();
  p.screen.ShowCursor(false);
  return k;
}

}  // namespace editor

using namespace editor;

void FullRedraw(Platform& p, EditSession& s, const EditorConfig& c) {
  s.window.Place(s.buffer.End());
  DrawEditScreen(p, s, c);
}

void RefreshStatus(Platform& p, EditSession& s, const EditorConfig& c) {
  uint8_t normal = c.palette.Normal();
  ShowStatusNumbers(p, s, c);
  if (s.entry.keep) {
    Put(p, kEntryRow, kEntryColumn, s.entry.line, c.palette.Bright());
  } else {
    Put(p, kEntryRow, kEntryColumn, Spaces(kEntryFieldWidth), normal);
    s.entry.Drop();
  }
  if (s.shown.blockRow && s.OnEndSlot()) {
    // Up to column 73, the last one a long block reaches on this row.
    Put(p, kBlockRow, 1, Spaces(kBlockRowWidth + 2), normal);
    s.shown.blockRow = false;
  }
  if (s.OnEndSlot()) {
    EraseDiamond(p, s, c);
  } else {
    Put(p, kBlockRow, 3, PadRight(std::string(Fit(s.Current(), 3).substr(0, kBlockRowWidth)), kBlockRowWidth), normal);
    s.shown.blockRow = true;
    // The ♦ goes back to the start of the block, and with it the copy pointer.
    s.entry.copyPointer = 1;
    ShowDiamond(p, s, c);
  }
  Put(p, kEntryRow, 67, kFieldEnd, normal);
  if (!s.shown.keyBar) DrawKeyBar(p, s, c);
  // Type-ahead: one waiting key is taken and dropped; after a kept entry, an
  // Enter or a blank, everything else waiting goes too.
  std::optional<Key> ahead = p.Inkey();
  if (s.entry.keep || (ahead && (ahead->Is(keys::kEnter) || ahead->Is(' ')))) p.FlushKeys();
}

}  // namespace ncw
