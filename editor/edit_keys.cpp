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
  s.CurrentBlock = s.EnteredBlock;
  s.EntryLine = std::move(text);
  s.InsertRequested = true;
  return CommitEntry(p, s, c);
}

void ShowEntryChar(Platform& p, const EditSession& s, const EditorConfig& c) {
  p.screen.PutText(kEntryRow, static_cast<int>(s.EntryLine.size()) + 2, s.EntryLine.substr(s.EntryLine.size() - 1),
                   c.palette.Bright());
}

// A typed character with code k.
// An entry that is full and cannot go on in a further line: the character
// is refused.
bool RefuseOverflow(Platform& p, const EditSession& s, const EditorConfig& c) {
  if (c.limits.continueLongEntries || s.EntryLine.size() < c.limits.entryLength) return false;
  Beep(p);
  p.FlushKeys();
  return true;
}

void TypeCharacter(Platform& p, EditSession& s, const EditorConfig& c, int k) {
  if (RefuseOverflow(p, s, c)) return;
  if (s.EntryLine.size() >= c.limits.entryLength) {
    // The 65th character: the entry goes in as a continued block and typing
    // goes on in an empty block after it.
    Beep(p);
    s.EntryLine += kContinuation;
    if (!CommitEntry(p, s, c)) return;
    if (!InsertAfterEntered(p, s, c, {})) return;
  }
  const bool lower = k >= 96 && k <= 123;
  p.screen.PutText(kEntryRow, kMarkColumn, lower ? "L-CASE" : Spaces(6),
                   lower ? c.palette.Blink() : c.palette.Normal());
  if (k < 32) k += 200;
  if (k > 127 && !(k >= 201 && k <= 231)) return;
  if (k == '"') k = kQuoteSubstitute;
  s.EntryLine += static_cast<char>(k);
  ShowEntryChar(p, s, c);
}

// Tab: the character under the ♦ goes into the entry.
void CopyCharacter(Platform& p, EditSession& s, const EditorConfig& c) {
  const std::string& block = s.Current();
  if (static_cast<size_t>(s.CopyPointer) > block.size()) return;
  if (RefuseOverflow(p, s, c)) return;
  if (s.EntryLine.size() >= c.limits.entryLength) {
    Beep(p);
    s.EntryLine += kContinuation;
    std::string rest = block.substr(static_cast<size_t>(s.CopyPointer - 1));
    if (rest == kContinuation) rest.clear();
    if (!CommitEntry(p, s, c)) return;
    if (!rest.empty()) InsertAfterEntered(p, s, c, std::move(rest));
    return;
  }
  const char ch = block[static_cast<size_t>(s.CopyPointer - 1)];
  s.EntryLine += ch;
  if (static_cast<uint8_t>(ch) == kContinuationMark) {
    CommitEntry(p, s, c);
    return;
  }
  ShowEntryChar(p, s, c);
  ++s.CopyPointer;
  ShowDiamond(p, s, c);
}

void Backspace(Platform& p, EditSession& s, const EditorConfig& c) {
  if (s.EntryLine.empty()) return;
  s.EntryLine.pop_back();
  p.screen.PutText(kEntryRow, static_cast<int>(s.EntryLine.size()) + 3, " ", c.palette.Normal());
}

// ESC: the entry and every mode are dropped.
void Escape(Platform& p, EditSession& s, const EditorConfig& c) {
  p.screen.PutText(kEntryRow, kEntryColumn, Spaces(static_cast<int>(std::min<size_t>(s.EntryLine.size(), 64))),
                   c.palette.Normal());
  s.EntryLine.clear();
  s.ParagraphMode = s.SubprogramMode = s.NumberingMode = false;
  ShowModeLabel(p, s, c);
  s.CopyPointer = 1;
  if (s.OnEndSlot())
    EraseDiamond(p, s, c);
  else
    ShowDiamond(p, s, c);
}

// Up and Down inside the window move only the ► and refresh rows 21 and 22;
// anything else that moves the cursor redraws the screen.
void MoveTo(Platform& p, EditSession& s, const EditorConfig& c, int block, bool stepWithinWindow) {
  s.KeepEntry = true;
  const int from = s.CurrentBlock;
  s.CurrentBlock = block;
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
  const double v = Val(s.EntryLine);
  if (!(v > 1 && v < s.EndIndex - 1)) return;
  const int top = static_cast<int>(v);
  s.WindowTop = top;
  if (s.CurrentBlock < top || s.CurrentBlock > top + kWindowStep) s.CurrentBlock = top;
  DrawEditScreen(p, s, c);
}

}  // namespace

EditorStep HandleEditorKey(Platform& p, EditSession& s, const EditorConfig& c, Key key) {
  if (key.IsExt()) {
    switch (key.scan) {
      case keys::kShiftTab: TypeCharacter(p, s, c, 209); break;
      case keys::kLeft:
        if (s.CopyPointer > 1) {
          --s.CopyPointer;
          ShowDiamond(p, s, c);
        }
        break;
      case keys::kRight:
        if (static_cast<size_t>(s.CopyPointer) <= s.Current().size()) {
          ++s.CopyPointer;
          ShowDiamond(p, s, c);
        }
        break;
      case keys::kUp:
        if (s.CurrentBlock > 0) MoveTo(p, s, c, s.CurrentBlock - 1, true);
        break;
      case keys::kDown:
        if (s.CurrentBlock < s.EndIndex) MoveTo(p, s, c, s.CurrentBlock + 1, true);
        break;
      case keys::kPgUp:
        if (s.WindowTop > 1) MoveTo(p, s, c, std::max(1, s.CurrentBlock - kWindowStep), false);
        break;
      case keys::kPgDn:
        if (s.EndIndex > s.WindowBottom) MoveTo(p, s, c, std::min(s.EndIndex, s.CurrentBlock + kWindowStep), false);
        break;
      case keys::kHome:
        if (s.CurrentBlock > 1) MoveTo(p, s, c, 1, false);
        break;
      case keys::kEnd:
        if (s.CurrentBlock < s.EndIndex) MoveTo(p, s, c, s.EndIndex, false);
        break;
      case keys::kCtrlPgDn: GoToBlock(p, s, c); break;
      case keys::kF1: InsertKey(p, s, c); break;
      case keys::kF2: DeleteKey(p, s, c); break;
      case keys::kF3: MarkKey(p, s, c); break;
      case keys::kF4: ToggleMode(p, s, c, &EditSession::ParagraphMode); break;
      case keys::kF5: ScanKey(p, s, c); break;
      case keys::kF6: ToggleMode(p, s, c, &EditSession::SubprogramMode); break;
      case keys::kF7: OopsKey(p, s, c); break;
      case keys::kF8: ToggleMode(p, s, c, &EditSession::NumberingMode); break;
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
  s.Modified = true;
  // Subprogram insertion and renumbering take the entry over when their mode
  // is on; Enter, F1 and F2 all come here.
  if (s.SubprogramMode) {
    InsertSubprogram(p, s, c);
    return false;
  }
  if (s.NumberingMode) {
    Renumber(p, s, c, s.DeleteRequested);
    return false;
  }
  const long length = static_cast<long>(s.EntryLine.size());
  if (!s.DeleteRequested &&
      (s.EndIndex > c.limits.entrySlots || s.CharacterCount + length > c.limits.entryCharacters)) {
    ShowCapacityScreen(p, s, c);
    return false;
  }
  EraseDiamond(p, s, c);
  // In paragraph mode the entry key works on the marked paragraph: F2
  // deletes it, F1 and Enter copy it.
  if (s.ParagraphMode) {
    if (s.DeleteRequested)
      ParagraphDelete(p, s, c);
    else
      ParagraphCopy(p, s, c);
    return false;
  }
  const bool inserting = s.InsertRequested;
  bool fresh = false;
  if (inserting && !OpenInsertGap(s, c.limits, fresh)) {
    ShowCapacityScreen(p, s, c);
    return false;
  }
  if (s.DeleteRequested) {
    DeleteBlock(p, s, c);
    return false;
  }
  return StoreEntry(p, s, c, inserting, fresh);
}

bool editor::StoreEntry(Platform& p, EditSession& s, const EditorConfig& c, bool inserting, bool fresh) {
  const long length = static_cast<long>(s.EntryLine.size());
  const int entered = s.CurrentBlock;
  std::string& slot = s.EditBuffer[static_cast<size_t>(entered)];
  const bool onEndSlot = entered >= s.EndIndex;
  // What the slot counted before: nothing for the end slot or a gap just
  // opened; length + 1 for a block, an empty one included, which counts 1.
  const long oldSize = (fresh || onEndSlot) ? 0 : static_cast<long>(slot.size()) + 1;
  if (!inserting) {
    if (s.UndoState != UndoStep::Applying) {
      s.UndoState = UndoStep::BlockReplaced;
      s.UndoIndex = entered;
      s.UndoText = slot;
    }
  }
  if (entered != 0) s.CharacterCount += length - oldSize + 1;
  slot = s.EntryLine;
  s.EnteredBlock = entered;
  s.SearchColumn = 0;
  EraseArrow(p, s, c);
  if (s.UndoState == UndoStep::Applying) s.UndoState = UndoStep::None;
  if (onEndSlot) ++s.EndIndex;
  if (!inserting) ++s.CurrentBlock;
  s.CurrentBlock = std::min(s.CurrentBlock, s.EndIndex);

  if (inserting || s.CurrentBlock < s.WindowTop || s.CurrentBlock > s.WindowBottom) {
    FullRedraw(p, s, c);
    return true;
  }
  const int shownBefore = s.LastShown;
  s.LastShown = std::min(s.EndIndex, s.WindowBottom);
  DrawPointerColumns(p, s, c);
  DrawBlockRow(p, s, c, entered);
  // An append brings the new end slot into the window.
  for (int b = shownBefore + 1; b <= s.LastShown; ++b) DrawBlockRow(p, s, c, b);
  RefreshStatus(p, s, c);
  return true;
}

}  // namespace ncw
