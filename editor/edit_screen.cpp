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

constexpr int kRowTextWidth = 65;    // block text on a window row, columns 9-73
constexpr int kBlockRowWidth = 71;   // the current block on row 22, columns 3-73
constexpr int kNumberWidth = 6;      // block number field, columns 3-8
constexpr int kEntryFieldWidth = 65; // row 23, columns 3-67, cleared by a refresh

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

bool Marked(const EditSession& s, int block) {
  return block != 0 && (block == s.Mark1 || block == s.Mark2);
}

void ShowStatusNumbers(Platform& p, const EditSession& s, const EditorConfig& c) {
  uint8_t normal = c.palette.Normal();
  Put(p, kStatusRow, 24, PadRight(NumItem(s.EndIndex - 1), kNumberWidth), normal);
  Put(p, kStatusRow, 38, PadRight(NumItem(static_cast<double>(s.CharacterCount)), 7), normal);
  Put(p, kStatusRow, 56, FeetOfTape(s.CharacterCount), normal);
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
  s.KeyBarShown = true;
}

}  // namespace

void PutAt(Platform& p, int row, int col, std::string_view text, uint8_t attr) { Put(p, row, col, text, attr); }

void ShowMarkNumbers(Platform& p, const EditSession& s, const EditorConfig& c) {
  uint8_t normal = c.palette.Normal();
  if (s.Mark1) Put(p, kPointerRow, kMarkColumn, std::string(1, static_cast<char>(kMarkNumberChar)) + std::to_string(s.Mark1), normal);
  if (s.Mark2) Put(p, kBlockRow, kMarkColumn, std::string(1, static_cast<char>(kMarkNumberChar)) + std::to_string(s.Mark2), normal);
}

int RowOfBlock(const EditSession& s, int block) {
  if (block < s.WindowTop || block > s.LastShown) return 0;
  return block - s.WindowTop + 1;
}

void DrawBlockRow(Platform& p, const EditSession& s, const EditorConfig& c, int block) {
  int row = RowOfBlock(s, block);
  if (row == 0) return;
  uint8_t normal = c.palette.Normal();
  std::string cells;
  cells += block == s.CurrentBlock ? static_cast<char>(kPointerChar) : ' ';
  cells += Marked(s, block) ? static_cast<char>(kMarkChar) : ' ';
  cells += PadRight(NumItem(block), kNumberWidth);
  cells += PadRight(s.EditBuffer[static_cast<size_t>(block)], kRowTextWidth);
  // A loaded block longer than the row runs on to column 80: what it left
  // there goes too.
  Put(p, row, 1, PadRight(cells, kCols), normal);
}

namespace {

void PointerCells(Platform& p, const EditSession& s, const EditorConfig& c, int row) {
  int block = s.WindowTop + row - 1;
  bool shown = block <= s.LastShown;
  std::string cells;
  cells += shown && block == s.CurrentBlock ? static_cast<char>(kPointerChar) : ' ';
  cells += shown && Marked(s, block) ? static_cast<char>(kMarkChar) : ' ';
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
  int col = s.CopyPointer + 2;
  if (s.diamondColumn == col) return;
  EraseDiamond(p, s, c);
  if (col >= kMarkColumn) return;  // past the end of a block loaded longer than the screen has room for
  if (s.arrowColumn == col) s.arrowColumn = 0;  // the ♦ takes the ↓'s cell
  PutCh(p, kPointerRow, col, kDiamondChar, c.palette.Normal());
  s.diamondColumn = col;
}

void EraseDiamond(Platform& p, EditSession& s, const EditorConfig& c) {
  if (!s.diamondColumn) return;
  // Mark 1's number stands from column 74 on; the ♦ never reaches it, but a
  // blank must not wipe it either.
  if (s.diamondColumn < kMarkColumn) PutCh(p, kPointerRow, s.diamondColumn, ' ', c.palette.Normal());
  s.diamondColumn = 0;
}

void ShowArrow(Platform& p, EditSession& s, const EditorConfig& c) {
  EraseArrow(p, s, c);
  int col = s.SearchColumn + 2;
  if (col >= kMarkColumn) return;
  // A hit at the first position shares column 3 with the ♦.
  if (s.diamondColumn == col) s.diamondColumn = 0;
  PutCh(p, kPointerRow, col, kArrowChar, c.palette.Normal());
  s.arrowColumn = col;
}

void EraseArrow(Platform& p, EditSession& s, const EditorConfig& c) {
  if (!s.arrowColumn) return;
  if (s.arrowColumn < kMarkColumn) PutCh(p, kPointerRow, s.arrowColumn, ' ', c.palette.Normal());
  s.arrowColumn = 0;
}

void ShowModeLabel(Platform& p, const EditSession& s, const EditorConfig& c) {
  const char* label = s.SubprogramMode   ? "SUB PROG."
                      : s.NumberingMode  ? "N-NUMBERS"
                      : s.ParagraphMode  ? "PARAGRAPH"
                                         : nullptr;
  if (label)
    Put(p, kStatusRow, kModeColumn, PadRight(label, 10), c.palette.BrightBlink());
  else
    Put(p, kStatusRow, kModeColumn, Spaces(10), c.palette.Normal());
}

void DrawEditScreen(Platform& p, EditSession& s, const EditorConfig& c) {
  Screen& scr = p.screen;
  s.WindowBottom = s.WindowTop + kWindowStep;
  s.LastShown = std::min(s.EndIndex, s.WindowBottom);
  uint8_t normal = c.palette.Normal();
  scr.SetAttr(normal);
  scr.ShowCursor(false);
  scr.Cls();
  s.KeyBarShown = false;
  s.diamondColumn = 0;
  s.arrowColumn = 0;
  s.blockRowShown = false;
  for (int b = s.WindowTop; b <= s.LastShown; ++b) DrawBlockRow(p, s, c, b);
  if (s.SearchColumn) ShowArrow(p, s, c);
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
  s.KeyBarShown = false;
}

Key KeyWait(Platform& p, EditSession& s) {
  s.KeepEntry = false;
  p.screen.Locate(kEntryRow, static_cast<int>(s.EntryLine.size()) + 3);
  p.screen.ShowCursor(true, 6, 7);
  Key k = p.ReadKey();
  p.screen.ShowCursor(false);
  return k;
}

}  // namespace editor

using namespace editor;

void FullRedraw(Platform& p, EditSession& s, const EditorConfig& c) {
  if (s.CurrentBlock > s.EndIndex + 1) s.CurrentBlock = s.EndIndex;
  if (!s.EditBuffer[static_cast<size_t>(s.EndIndex)].empty() && s.EndIndex + 1 < kEditSlots) ++s.EndIndex;
  // The cursor stands on a block or on the end slot, never past it.
  s.CurrentBlock = std::clamp(s.CurrentBlock, 0, s.EndIndex);
  s.WindowBottom = s.WindowTop + kWindowStep;
  s.LastShown = std::min(s.EndIndex, s.WindowBottom);
  if (s.CurrentBlock > s.LastShown || s.CurrentBlock < s.WindowTop)
    s.WindowTop = kWindowStep * (s.CurrentBlock / kWindowStep);
  DrawEditScreen(p, s, c);
}

void RefreshStatus(Platform& p, EditSession& s, const EditorConfig& c) {
  uint8_t normal = c.palette.Normal();
  ShowStatusNumbers(p, s, c);
  if (s.KeepEntry) {
    Put(p, kEntryRow, kEntryColumn, s.EntryLine, c.palette.Bright());
  } else {
    Put(p, kEntryRow, kEntryColumn, Spaces(kEntryFieldWidth), normal);
    s.EntryLine.clear();
    s.InsertRequested = false;
    s.DeleteRequested = false;
    s.CopyPointer = 1;
    s.SearchColumn = 0;
  }
  if (s.blockRowShown && s.OnEndSlot()) {
    // Up to column 73, the last one a long block reaches on this row.
    Put(p, kBlockRow, 1, Spaces(kBlockRowWidth + 2), normal);
    s.blockRowShown = false;
  }
  if (s.OnEndSlot()) {
    EraseDiamond(p, s, c);
  } else {
    Put(p, kBlockRow, 3, PadRight(std::string(Fit(s.Current(), 3).substr(0, kBlockRowWidth)), kBlockRowWidth), normal);
    s.blockRowShown = true;
    // The ♦ goes back to the start of the block, and with it the copy pointer.
    s.CopyPointer = 1;
    ShowDiamond(p, s, c);
  }
  Put(p, kEntryRow, 67, kFieldEnd, normal);
  if (!s.KeyBarShown) DrawKeyBar(p, s, c);
  // Type-ahead: one waiting key is taken and dropped; after a kept entry, an
  // Enter or a blank, everything else waiting goes too.
  std::optional<Key> ahead = p.Inkey();
  if (s.KeepEntry || (ahead && (ahead->Is(keys::kEnter) || ahead->Is(' ')))) p.FlushKeys();
}

}  // namespace ncw
