// The pieces of the editing screen that the key handling, the commands and the
// output menu update on their own: a window row, the pointer columns, the
// ♦ and ↓ marks on row 21, the key bar, the key wait.
#pragma once

#include "editor/edit_buffer.h"

namespace ncw::editor {

// Screen rows and columns of the editing screen.
constexpr int kRuleRow = 19;
constexpr int kStatusRow = 20;
constexpr int kPointerRow = 21;  // ♦ over the current block, ↓ over a search hit, mark 1
constexpr int kBlockRow = 22;    // the current block on its own, mark 2
constexpr int kEntryRow = 23;
constexpr int kKeyBarRow = 25;
constexpr int kEntryColumn = 3;  // the n-th entry character stands at column n + 2
constexpr int kTextColumn = 9;   // block text on the window rows
constexpr int kMarkColumn = 74;  // mark numbers on rows 21 and 22, L-CASE on row 23
constexpr int kModeColumn = 3;

constexpr uint8_t kPointerChar = 16;      // ► on the current block's row
constexpr uint8_t kMarkChar = 219;        // █ on marked rows
constexpr uint8_t kRuleChar = 196;        // ─
constexpr uint8_t kDiamondChar = 4;       // ♦ the copy pointer
constexpr uint8_t kArrowChar = 25;        // ↓ a search hit
constexpr uint8_t kMarkNumberChar = 254;  // ■ before a mark's number

// The screen row of a block inside the window (1-18), 0 when it is not shown.
int RowOfBlock(const EditSession& s, int block);

// One window row: ► and █ in columns 1 and 2, the block number from column 3,
// the text from column 9 padded to 65 characters.
void DrawBlockRow(Platform& p, const EditSession& s, const EditorConfig& c, int block);
// Columns 1 and 2 of rows 1-18, or of one block's row.
void DrawPointerColumns(Platform& p, const EditSession& s, const EditorConfig& c);
void DrawPointerColumnOf(Platform& p, const EditSession& s, const EditorConfig& c, int block);
// The ♦ at row 21, column entry.copyPointer + 2 (or erased); the ↓ erased.
void ShowDiamond(Platform& p, EditSession& s, const EditorConfig& c);
void EraseDiamond(Platform& p, EditSession& s, const EditorConfig& c);
void EraseArrow(Platform& p, EditSession& s, const EditorConfig& c);
// The ↓ at row 21, column entry.searchColumn + 2, over a search hit.
void ShowArrow(Platform& p, EditSession& s, const EditorConfig& c);
// ■ and the number of each mark that is set, rows 21 and 22, column 74.
void ShowMarkNumbers(Platform& p, const EditSession& s, const EditorConfig& c);
// A text at a row and column, cut at column 80.
void PutAt(Platform& p, int row, int col, std::string_view text, uint8_t attr);
// 10 blanks, or the label of the mode that is on, at row 20, column 3.
void ShowModeLabel(Platform& p, const EditSession& s, const EditorConfig& c);
// The window and the fixed parts of the screen from window.top as it stands
// (no window placement), then RefreshStatus.
void DrawEditScreen(Platform& p, EditSession& s, const EditorConfig& c);
void HideKeyBar(Platform& p, EditSession& s, const EditorConfig& c);
// Shows the cursor at the end of the entry, waits for a key, hides the cursor.
Key KeyWait(Platform& p, EditSession& s);

}  // namespace ncw::editor
