// The keys of the editing screen: typing into the entry, copying from the
// current block with Tab, the copy pointer, moving through the program, the
// dispatch of the command keys, and CommitEntry, the one sequence that enters
// a block.
#include <algorithm>

#include "common/text.h"
#include "editor/edit_buffer.h"
#include "editor/edit_commands.h"
#include "editor/edit_screen.h"

namespace ncw {

using namespace editor;

namespace {

const std::string kContinuation(1, static_cast<char>(kContinuationMark));

// After an entry that ran over: `text` goes in as a new block after the block
// just entered and becomes current.
bool InsertAfterEntered(Platform& p, EditSession& s, const EditorConfig& c, std::string text) {
  s.window.current = s.entry.enteredBlock;
  s.entry.line = std::move(text);
  s.entry.insertRequested = true;
  return CommitEntry(p, s, c);
}

void ShowEntryChar(Platform& p, const EditSession& s, const EditorConfig& c) {
  const std::string& line = s.entry.line;
  p.screen.PutText(kEntryRow, static_cast<int>(line.size()) + 2, line.substr(line.size() - 1), c.palette.Bright());
}

// A typed character with code k.
// An entry that is full and cannot go on in a further line: the character
// is refused.
bool RefuseOverflow(Platform& p, const EditSession& s, const EditorConfig& c) {
  if (c.limits.continueLongEntries || s.entry.line.size() < c.limits.entryLength) return false;
  Beep(p);
  p.FlushKeys();
  return true;
}

void TypeCharacter(Platform& p, EditSession& s, const EditorConfig& c, int k) {
  if (RefuseOverflow(p, s, c)) return;
  if (s.entry.line.size() >= c.limits.entryLength) {
    // The 65th character: the entry goes in as a continued block and typing
    // goes on in an empty block after it.
    Beep(p);
    s.entry.line += kContinuation;
    if (!CommitEntry(p, s, c)) return;
    if (!InsertAfterEntered(p, s, c, {})) return;
  }
  const bool lower = k >= 96 && k <= 123;
  p.screen.PutText(kEntryRow, kMarkColumn, lower ? "L-CASE" : Spaces(6),
                   lower ? c.palette.Blink() : c.palette.Normal());
  if (k < 32) k += 200;
  if (k > 127 && !(k >= 201 && k <= 231)) return;
  if (k == '"') k = kQuoteSubstitute;
  s.entry.line += static_cast<char>(k);
  ShowEntryChar(p, s, c);
}

// Tab: the character under the ♦ goes into the entry.
void CopyCharacter(Platform& p, EditSession& s, const EditorConfig& c) {
  const std::string& block = s.Current();
  EntryState& e = s.entry;
  if (static_cast<size_t>(e.copyPointer) > block.size()) return;
  if (RefuseOverflow(p, s, c)) return;
  if (e.line.size() >= c.limits.entryLength) {
    Beep(p);
    e.line += kContinuation;
    std::string rest = block.substr(static_cast<size_t>(e.copyPointer - 1));
    if (rest == kContinuation) rest.clear();
    if (!CommitEntry(p, s, c)) return;
    if (!rest.empty()) InsertAfterEntered(p, s, c, std::move(rest));
    return;
  }
  const char ch = block[static_cast<size_t>(e.copyPointer - 1)];
  e.line += ch;
  if (static_cast<uint8_t>(ch) == kContinuationMark) {
    CommitEntry(p, s, c);
    return;
  }
  ShowEntryChar(p, s, c);
  ++e.copyPointer;
  ShowDiamond(p, s, c);
}

void Backspace(Platform& p, EditSession& s, const EditorConfig& c) {
  if (s.entry.line.empty()) return;
  s.entry.line.pop_back();
  p.screen.PutText(kEntryRow, static_cast<int>(s.entry.line.size()) + 3, " ", c.palette.Normal());
}

// ESC: the entry and every mode are dropped.
void Escape(Platform& p, EditSession& s, const EditorConfig& c) {
  p.screen.PutText(kEntryRow, kEntryColumn, Spaces(static_cast<int>(std::min<size_t>(s.entry.line.size(), 64))),
                   c.palette.Normal());
  s.entry.line.clear();
  s.marks.mode = EditMode::None;
  ShowModeLabel(p, s, c);
  s.entry.copyPointer = 1;
  if (s.OnEndSlot())
    EraseDiamond(p, s, c);
  else
    ShowDiamond(p, s, c);
}

// Up and Down inside the window move only the ► and refresh rows 21 and 22;
// anything else that moves the cursor redraws the screen.
void MoveTo(Platform& p, EditSession& s, const EditorConfig& c, int block, bool stepWithinWindow) {
  s.entry.keep = true;
  const int from = s.window.current;
  s.window.current = block;
  if (stepWithinWindow && RowOfBlock(s, block) != 0) {
    DrawPointerColumnOf(p, s, c, from);
    DrawPointerColumnOf(p, s, c, block);
    EraseArrow(p, s, c);
    EraseDiamond(p, s, c);
    RefreshStatus(p, s, c);
  } else {
    FullRedraw(p, s, c);
  }
}

// Ctrl-PgDn: the window starts at the block number typed in the entry.
void GoToBlock(Platform& p, EditSession& s, const EditorConfig& c) {
  const double v = Val(s.entry.line);
  if (!(v > 1 && v < s.buffer.End() - 1)) return;
  s.window.StartAt(static_cast<int>(v));
  DrawEditScreen(p, s, c);
}

// The cursor keys: the copy pointer and the moves through the program.
// False for any other key.
bool CursorKey(Platform& p, EditSession& s, const EditorConfig& c, uint8_t scan) {
  EntryState& e = s.entry;
  const EditWindow& w = s.window;
  const int end = s.buffer.End();
  switch (scan) {
    case keys::kLeft:
      if (e.copyPointer > 1) {
        --e.copyPointer;
        ShowDiamond(p, s, c);
      }
      break;
    case keys::kRight:
      if (static_cast<size_t>(e.copyPointer) <= s.Current().size()) {
        ++e.copyPointer;
        ShowDiamond(p, s, c);
      }
      break;
    case keys::kUp:
      if (w.current > 0) MoveTo(p, s, c, w.current - 1, true);
      break;
    case keys::kDown:
      if (w.current < end) MoveTo(p, s, c, w.current + 1, true);
      break;
    case keys::kPgUp:
      if (w.top > 1) MoveTo(p, s, c, std::max(1, w.current - kWindowStep), false);
      break;
    case keys::kPgDn:
      if (end > w.Bottom()) MoveTo(p, s, c, std::min(end, w.current + kWindowStep), false);
      break;
    case keys::kHome:
      if (w.current > 1) MoveTo(p, s, c, 1, false);
      break;
    case keys::kEnd:
      if (w.current < end) MoveTo(p, s, c, end, false);
      break;
    case keys::kCtrlPgDn: GoToBlock(p, s, c); break;
    default: return false;
  }
  return true;
}

}  // namespace

EditorStep HandleEditorKey(Platform& p, EditSession& s, const EditorConfig& c, Key key) {
  if (key.IsExt()) {
    if (CursorKey(p, s, c, key.scan)) return EditorStep::Keys;
    switch (key.scan) {
      case keys::kShiftTab: TypeCharacter(p, s, c, 209); break;
      case keys::kF1: InsertKey(p, s, c); break;
      case keys::kF2: DeleteKey(p, s, c); break;
      case keys::kF3: MarkKey(p, s, c); break;
      case keys::kF4: ToggleMode(p, s, c, EditMode::Paragraph); break;
      case keys::kF5: ScanKey(p, s, c); break;
      case keys::kF6: ToggleMode(p, s, c, EditMode::Subprogram); break;
      case keys::kF7: OopsKey(p, s, c); break;
      case keys::kF8: ToggleMode(p, s, c, EditMode::Numbering); break;
      case keys::kF9: return EditorStep::OutputMenu;
      case keys::kF10: return EditorStep::Leave;
      default: break;  // every other extended key
    }
    return EditorStep::Keys;
  }
  switch (key.ch) {
    case keys::kEnter: CommitEntry(p, s, c); break;
    case keys::kEsc: Escape(p, s, c); break;
    case keys::kBackspace: Backspace(p, s, c); break;
    case keys::kTab: CopyCharacter(p, s, c); break;
    default: TypeCharacter(p, s, c, key.ch); break;
  }
  return EditorStep::Keys;
}

bool CommitEntry(Platform& p, EditSession& s, const EditorConfig& c) {
  p.screen.ShowCursor(false);
  s.modified = true;
  const EntryState& e = s.entry;
  // Subprogram insertion and renumbering take the entry over when their mode
  // is on; Enter, F1 and F2 all come here.
  if (s.marks.Is(EditMode::Subprogram)) {
    InsertSubprogram(p, s, c);
    return false;
  }
  if (s.marks.Is(EditMode::Numbering)) {
    Renumber(p, s, c, e.deleteRequested);
    return false;
  }
  const long length = static_cast<long>(e.line.size());
  if (!e.deleteRequested &&
      (s.buffer.End() > c.limits.entrySlots || s.buffer.Characters() + length > c.limits.entryCharacters)) {
    ShowCapacityScreen(p, s, c);
    return false;
  }
  EraseDiamond(p, s, c);
  // In paragraph mode the entry key works on the marked paragraph: F2
  // deletes it, F1 and Enter copy it.
  if (s.marks.Is(EditMode::Paragraph)) {
    if (e.deleteRequested)
      ParagraphDelete(p, s, c);
    else
      ParagraphCopy(p, s, c);
    return false;
  }
  const bool inserting = e.insertRequested;
  if (inserting && !OpenInsertGap(s, c.limits)) {
    ShowCapacityScreen(p, s, c);
    return false;
  }
  if (e.deleteRequested) {
    DeleteBlock(p, s, c);
    return false;
  }
  return StoreEntry(p, s, c, inserting);
}

bool editor::StoreEntry(Platform& p, EditSession& s, const EditorConfig& c, bool inserting) {
  const int entered = s.window.current;
  const int shownBefore = s.window.LastShown(s.buffer.End());
  if (!inserting) s.undo.Replacing(entered, s.buffer[entered]);
  // On the end slot the entry becomes the last block and the end moves on;
  // the buffer keeps the count.
  s.buffer.Put(entered, s.entry.line);
  s.entry.enteredBlock = entered;
  s.entry.searchColumn = 0;
  EraseArrow(p, s, c);
  EditWindow& w = s.window;
  if (!inserting) ++w.current;
  w.current = std::min(w.current, s.buffer.End());

  if (inserting || !w.Covers(w.current)) {
    FullRedraw(p, s, c);
    return true;
  }
  DrawPointerColumns(p, s, c);
  DrawBlockRow(p, s, c, entered);
  // An append brings the new end slot into the window.
  for (int b = shownBefore + 1; b <= w.LastShown(s.buffer.End()); ++b) DrawBlockRow(p, s, c, b);
  RefreshStatus(p, s, c);
  return true;
}

}  // namespace ncw
