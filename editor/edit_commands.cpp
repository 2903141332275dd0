// The editor commands on F1-F8: inserting and deleting blocks, the two marks
// and the paragraph they bound, copying and deleting that paragraph, scanning
// (search, search-and-replace, blank insertion), inserting a stored program as
// a subprogram, the one-step Oops, and N-number renumbering.
#include "editor/edit_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/text.h"
#include "editor/edit_screen.h"

namespace ncw::editor {

namespace {

constexpr char kContinued = static_cast<char>(kContinuationMark);

std::string& Slot(EditSession& s, int block) { return s.EditBuffer[static_cast<size_t>(block)]; }

bool EndsContinued(const std::string& block) { return !block.empty() && block.back() == kContinued; }

bool Empty(const EditSession& s, int block) { return s.EditBuffer[static_cast<size_t>(block)].empty(); }

// Where blocks inserted at the cursor go: into the current block's place when
// it is empty (it moves on behind them), otherwise after it. The header stays
// in slot 0 even when it has been emptied.
int InsertionPoint(const EditSession& s) {
  const int b = s.CurrentBlock;
  return (b != 0 && Empty(s, b)) ? b : b + 1;
}

long TextLength(const std::vector<std::string>& blocks) {
  long n = 0;
  for (const std::string& b : blocks) n += static_cast<long>(b.size());
  return n;
}

void ClearForMessage(Platform& p, const EditorConfig& c) {
  p.screen.SetAttr(c.palette.Normal());
  p.screen.Cls();
}

// A message in the entry field, the attention signal, and the status
// refreshed (which clears the field and the entry again).
void EntryMessage(Platform& p, EditSession& s, const EditorConfig& c, const std::string& text) {
  PutAt(p, kEntryRow, kEntryColumn, text, c.palette.Normal());
  ErrorPause(p);
  RefreshStatus(p, s, c);
}

// Moves the blocks from `at` on by n slots and empties slots at..at+n-1;
// marks after `markAfter` move with them. False, with nothing changed, when
// the end slot would leave the buffer.
bool OpenSlots(EditSession& s, int at, int n, int markAfter) {
  if (s.EndIndex + n > kEditSlots - 1) return false;
  auto base = s.EditBuffer.begin();
  std::move_backward(base + at, base + s.EndIndex, base + s.EndIndex + n);
  for (int i = at; i < at + n; ++i) Slot(s, i).clear();
  s.EndIndex += n;
  if (s.Mark1 > markAfter) s.Mark1 += n;
  if (s.Mark2 > markAfter) s.Mark2 += n;
  return true;
}

// Puts the transfer buffer into the program at slot `at`; the last block put
// in becomes current. Ends paragraph and subprogram mode.
void TransferInsert(Platform& p, EditSession& s, const EditorConfig& c, int at, int markAfter) {
  const int n = static_cast<int>(s.TransferBuffer.size());
  if (!OpenSlots(s, at, n, markAfter)) {
    ShowCapacityScreen(p, s, c);
    return;
  }
  for (int i = 0; i < n; ++i) {
    std::string& block = s.TransferBuffer[static_cast<size_t>(i)];
    s.CharacterCount += static_cast<long>(block.size()) + 1;
    Slot(s, at + i) = std::move(block);
  }
  if (n > 0) s.CurrentBlock = at + n - 1;
  s.ParagraphMode = false;
  s.SubprogramMode = false;
  s.TransferBuffer.clear();
  s.TransferLength = 0;
  s.Modified = true;
  FullRedraw(p, s, c);
}

// The marked paragraph into the transfer buffer. False after a refusal (its
// message shown, the screen put back).
bool ParagraphRange(Platform& p, EditSession& s, const EditorConfig& c) {
  if (s.Mark1 == 0 && s.Mark2 == 0) {
    EntryMessage(p, s, c, "  PARAGRAPH NOT MARKED" + Spaces(39));
    return false;
  }
  if (s.Mark1 == 0 || s.Mark2 == 0) {
    s.ParagraphFirst = s.ParagraphLast = std::max(s.Mark1, s.Mark2);
  } else {
    s.ParagraphFirst = std::min(s.Mark1, s.Mark2);
    s.ParagraphLast = std::max(s.Mark1, s.Mark2);
  }
  const int length = s.ParagraphLast - s.ParagraphFirst + 1;
  if (length > c.limits.paragraphBlocks) {
    ClearForMessage(p, c);
    PutAt(p, 10, 18, "A PARAGRAPH CANNOT BE LONGER THAN " + std::to_string(c.limits.paragraphBlocks) + " BLOCKS",
          c.palette.Normal());
    ErrorPause(p);
    FullRedraw(p, s, c);
    return false;
  }
  auto base = s.EditBuffer.begin();
  s.TransferBuffer.assign(base + s.ParagraphFirst, base + s.ParagraphLast + 1);
  s.TransferLength = length;
  return true;
}

// Fits a program that grows by `blocks` blocks holding `text` characters?
bool RoomFor(const EditSession& s, const EditorLimits& l, long blocks, long text) {
  return s.EndIndex + blocks <= l.commandBlocks && s.CharacterCount + text <= l.commandCharacters;
}

// --- Scan -----------------------------------------------------------------

void Search(Platform& p, EditSession& s, const EditorConfig& c) {
  const std::string& wanted = s.EntryLine;
  for (int b = s.CurrentBlock + 1; b <= s.EndIndex; ++b) {
    const size_t at = Slot(s, b).find(wanted);
    if (at == std::string::npos) continue;
    EraseDiamond(p, s, c);
    s.CurrentBlock = b;
    s.SearchColumn = static_cast<int>(at) + 1;
    // Shown as after entering a block.
    if (b < s.WindowTop || b > s.WindowBottom) {
      FullRedraw(p, s, c);
      return;
    }
    ShowArrow(p, s, c);
    DrawPointerColumns(p, s, c);
    RefreshStatus(p, s, c);
    return;
  }
  PutAt(p, kEntryRow, kEntryColumn, Spaces(76), c.palette.Normal());
  EntryMessage(p, s, c, "DATA WAS NOT FOUND");
}

bool OpensComment(char ch) { return ch == '{' || ch == '[' || ch == '('; }
bool ClosesComment(char ch) { return ch == '}' || ch == ']' || ch == ')'; }

// Every occurrence of `old` outside comments, from the current block to the
// end, becomes `now` where it fits the ceiling and the block length.
void Replace(Platform& p, EditSession& s, const EditorConfig& c, const std::string& old, const std::string& now) {
  const EditorLimits& l = c.limits;
  const bool shrinks = now.size() < old.size();
  for (int b = s.CurrentBlock; b <= s.EndIndex; ++b) {
    std::string& block = Slot(s, b);
    bool comment = false;
    size_t at = 0;
    while (at < block.size() && block.find(old, at) != std::string::npos) {
      const char ch = block[at];
      const bool fits = (s.CharacterCount < l.scanCharacters || shrinks) &&
                        (shrinks || block.size() - old.size() + now.size() <= l.entryLength);
      if (!comment && fits && block.compare(at, old.size(), old) == 0) {
        block.replace(at, old.size(), now);
        s.CharacterCount += static_cast<long>(now.size()) - static_cast<long>(old.size());
        const long next = l.replaceResumesAfterNew
                              ? static_cast<long>(at + now.size())
                              : static_cast<long>(at + now.size()) - static_cast<long>(old.size()) + 1;
        at = static_cast<size_t>(std::max(0L, next));
      } else {
        ++at;
      }
      if (OpensComment(ch)) comment = true;
      if (ClosesComment(ch)) comment = false;
    }
  }
  s.Modified = true;
  FullRedraw(p, s, c);
}

bool NumberPart(char ch) { return ch >= '.' && ch <= '9'; }  // "." "/" and the digits

// A blank before every address letter that follows a number, outside
// comments: N10G01X1.5 becomes N10 G01 X1.5.
void InsertBlanks(Platform& p, EditSession& s, const EditorConfig& c) {
  const EditorLimits& l = c.limits;
  for (int b = s.CurrentBlock; b <= s.EndIndex; ++b) {
    std::string& block = Slot(s, b);
    bool afterNumber = false;
    bool comment = false;
    for (size_t at = static_cast<size_t>(std::max(0, l.blankInsertionFrom - 1)); at < block.size(); ++at) {
      const char ch = block[at];
      if (ch == ' ') {
        afterNumber = false;
      } else if (NumberPart(ch)) {
        afterNumber = true;
      } else if (afterNumber && !comment && s.CharacterCount < l.scanCharacters && block.size() < l.entryLength) {
        // The letter moves on to the next position and is looked at again
        // there, now after a blank.
        block.insert(at, 1, ' ');
        ++s.CharacterCount;
        afterNumber = false;
      }
      if (ch == '[' || ch == '(') comment = true;
      if (ch == ']' || ch == ')') comment = false;
    }
  }
  s.Modified = true;
  FullRedraw(p, s, c);
}

// --- Renumbering ------------------------------------------------------------

// 1-based position of the first ch in the block, 0 when there is none.
size_t Position(const std::string& block, char ch) {
  const size_t at = block.find(ch);
  return at == std::string::npos ? 0 : at + 1;
}

// Takes the N words out of a block: each "N" with the digits and blanks after
// it, up to the first comment or an "N" followed by "D".
void RemoveNWords(std::string& block, long& count) {
  for (;;) {
    const size_t comment = Position(block, '[') + Position(block, '(') + Position(block, '{');
    const size_t n = Position(block, 'N');
    if (n == 0 || (comment != 0 && n > comment)) return;
    if (n < block.size() && block[n] == 'D') return;
    size_t end = n;
    while (end < block.size() && (std::isdigit(static_cast<unsigned char>(block[end])) || block[end] == ' ')) ++end;
    count -= static_cast<long>(end - (n - 1));
    block.erase(n - 1, end - (n - 1));
  }
}

// Where the N word goes: at the start, or after a leading "/" and the run of
// "/", digits and blanks that follows it (the block-skip level).
size_t NumberPosition(const std::string& block) {
  if (block.empty() || block[0] != '/') return 0;
  size_t at = 1;
  while (at < block.size() &&
         (block[at] == '/' || block[at] == ' ' || std::isdigit(static_cast<unsigned char>(block[at]))))
    ++at;
  return at;
}

bool IsLevelChar(char ch) { return ch == '/' || ch == ' ' || std::isdigit(static_cast<unsigned char>(ch)); }

// RenumberStyle::Leading on one block: takes off a leading "/" with its
// level text and then every leading N word; puts the new number (unless
// only removing) and the level back in front.
void RenumberLeading(std::string& block, long& count, bool onlyRemove, long number) {
  const size_t before = block.size();
  bool skip = false;
  std::string level;
  if (block == "N") {
    block.clear();
  } else if (block == "/") {
    block.clear();
    skip = true;
  } else {
    size_t at = 0;
    if (!block.empty() && block[0] == '/') {
      skip = true;
      at = 1;
      while (at < block.size() && IsLevelChar(block[at])) ++at;
      level = block.substr(1, at - 1);
    }
    while (at < block.size() && block[at] == 'N') {
      ++at;
      while (at < block.size() && IsLevelChar(block[at])) ++at;
    }
    block.erase(0, at);
  }
  if (!onlyRemove) block.insert(0, "N" + std::to_string(number) + " ");
  if (skip) block.insert(0, "/" + level);
  count += static_cast<long>(block.size()) - static_cast<long>(before);
}

}  // namespace

// --- The keys ------------------------------------------------------------------

void InsertKey(Platform& p, EditSession& s, const EditorConfig& c) {
  s.InsertRequested = true;
  HideKeyBar(p, s, c);
  CommitEntry(p, s, c);
}

void DeleteKey(Platform& p, EditSession& s, const EditorConfig& c) {
  s.DeleteRequested = true;
  HideKeyBar(p, s, c);
  CommitEntry(p, s, c);
}

void DeleteBlock(Platform& p, EditSession& s, const EditorConfig& c) {
  const int b = s.CurrentBlock;
  if (b == 0 || b >= s.EndIndex) {
    // Nothing to delete: the key bar and the field come back as they were.
    RefreshStatus(p, s, c);
    return;
  }
  std::string& before = Slot(s, b - 1);
  std::string& block = Slot(s, b);
  // Deleting the last piece of a continued block makes the piece before it a
  // complete block. The count follows the mark (the header is not counted).
  s.UndoMarkRemoved = !EndsContinued(block) && EndsContinued(before);
  if (s.UndoMarkRemoved) {
    before.pop_back();
    if (b - 1 != 0) --s.CharacterCount;
  }
  s.CharacterCount -= static_cast<long>(block.size()) + 1;
  s.UndoState = UndoStep::BlockDeleted;
  s.UndoIndex = b;
  s.UndoText = std::move(block);
  auto base = s.EditBuffer.begin();
  std::move(base + b + 1, base + s.EndIndex + 1, base + b);
  Slot(s, s.EndIndex).clear();
  --s.EndIndex;
  if (s.Mark1 > s.EndIndex) s.Mark1 = 0;
  if (s.Mark2 > s.EndIndex) s.Mark2 = 0;
  FullRedraw(p, s, c);
}

void MarkKey(Platform& p, EditSession& s, const EditorConfig& c) {
  const int b = s.CurrentBlock;
  const uint8_t normal = c.palette.Normal();
  const std::string shown = std::string(1, static_cast<char>(kMarkNumberChar)) + std::to_string(b);
  bool done = false;
  if (s.Mark1 == b) {
    s.Mark1 = 0;
    PutAt(p, kPointerRow, kMarkColumn, Spaces(5), normal);
  } else if (s.Mark1 == 0 && s.Mark2 != b) {
    s.Mark1 = b;
    PutAt(p, kPointerRow, kMarkColumn, shown, normal);
    done = true;
  }
  if (!done) {
    if (s.Mark2 == b) {
      s.Mark2 = 0;
      PutAt(p, kBlockRow, kMarkColumn, Spaces(5), normal);
    } else if (s.Mark1 != 0 && s.Mark1 != b && s.Mark2 == 0) {
      s.Mark2 = b;
      PutAt(p, kBlockRow, kMarkColumn, shown, normal);
    }
  }
  DrawPointerColumns(p, s, c);
  RefreshStatus(p, s, c);
}

void ToggleMode(Platform& p, EditSession& s, const EditorConfig& c, bool EditSession::*mode) {
  const bool on = !(s.*mode);
  s.ParagraphMode = s.SubprogramMode = s.NumberingMode = false;
  s.*mode = on;
  ShowModeLabel(p, s, c);
  p.screen.ShowCursor(false);
}

void ParagraphCopy(Platform& p, EditSession& s, const EditorConfig& c) {
  if (!ParagraphRange(p, s, c)) return;
  if (!RoomFor(s, c.limits, s.TransferLength, TextLength(s.TransferBuffer))) {
    ShowCapacityScreen(p, s, c);
    return;
  }
  TransferInsert(p, s, c, InsertionPoint(s), s.CurrentBlock);
}

void ParagraphDelete(Platform& p, EditSession& s, const EditorConfig& c) {
  if (!ParagraphRange(p, s, c)) return;
  // A paragraph marked up to the end slot deletes the blocks before it; the
  // end slot stays.
  const int first = s.ParagraphFirst;
  const int last = std::min(s.ParagraphLast, s.EndIndex - 1);
  const int removed = std::max(0, last - first + 1);
  auto base = s.EditBuffer.begin();
  s.UndoState = UndoStep::ParagraphDeleted;
  s.UndoIndex = first;
  s.UndoBlocks.assign(base + first, base + first + removed);
  for (const std::string& block : s.UndoBlocks) s.CharacterCount -= static_cast<long>(block.size()) + 1;
  std::move(base + first + removed, base + s.EndIndex, base + first);
  s.EndIndex -= removed;
  for (int i = s.EndIndex; i < s.EndIndex + removed; ++i) Slot(s, i).clear();
  s.Mark1 = s.Mark2 = 0;
  s.ParagraphMode = false;
  s.CurrentBlock = std::clamp(s.CurrentBlock, 1, s.EndIndex);
  FullRedraw(p, s, c);
}

void ScanKey(Platform& p, EditSession& s, const EditorConfig& c) {
  if (s.EntryLine.empty()) return;
  const size_t comma = s.EntryLine.find(',');
  if (comma == std::string::npos) {
    Search(p, s, c);
    return;
  }
  HideKeyBar(p, s, c);
  if (s.CurrentBlock == 0) s.CurrentBlock = 1;
  if (comma == 0)
    InsertBlanks(p, s, c);
  else
    Replace(p, s, c, s.EntryLine.substr(0, comma), s.EntryLine.substr(comma + 1));
}

void InsertSubprogram(Platform& p, EditSession& s, const EditorConfig& c) {
  const std::string kNotFound = "CAN'T FIND SUBPROGRAM";
  if (s.EntryLine.empty() || s.EntryLine.size() > kNumberLength) {
    EntryMessage(p, s, c, kNotFound);
    return;
  }
  const size_t most = static_cast<size_t>(std::max(0, c.limits.subprogramBlocks));
  // Reading stops at the most blocks a subprogram may have.
  std::optional<ProgramText> text =
      ReadProgram(c.store, PadNumber(s.EntryLine), c.skipLeadingEmptyLines, ReadLimit{std::max<size_t>(most, 1)});
  if (!text) {
    EntryMessage(p, s, c, kNotFound);
    return;
  }
  std::vector<std::string>& blocks = text->blocks;
  if (blocks.size() > most) blocks.resize(most);
  const int read = static_cast<int>(blocks.size());
  if (!RoomFor(s, c.limits, read, TextLength(blocks))) {
    ShowCapacityScreen(p, s, c);
    return;
  }
  if (read >= c.limits.subprogramBlocks) {
    EntryMessage(p, s, c, "SUBROGRAM IS LONGER THAN " + std::to_string(c.limits.subprogramBlocks) + " BLOCKS");
    return;
  }
  s.UndoState = UndoStep::None;
  s.TransferBuffer = std::move(blocks);
  s.TransferLength = read;
  TransferInsert(p, s, c, InsertionPoint(s), s.CurrentBlock);
}

void OopsKey(Platform& p, EditSession& s, const EditorConfig& c) {
  switch (s.UndoState) {
    case UndoStep::BlockReplaced: {
      // The replaced text goes back in as if entered there.
      s.CurrentBlock = std::clamp(s.UndoIndex, 0, s.EndIndex);
      s.EntryLine = s.UndoText;
      s.UndoState = UndoStep::Applying;
      s.Modified = true;
      StoreEntry(p, s, c, false, false);
      break;
    }
    case UndoStep::BlockDeleted: {
      // The deleted block goes back into its old slot, and the piece before
      // it gets its continuation mark again.
      HideKeyBar(p, s, c);
      const int at = std::clamp(s.UndoIndex, 1, s.EndIndex);
      if (s.EndIndex + 1 > c.limits.commandBlocks || !OpenSlots(s, at, 1, at - 1)) {
        ShowCapacityScreen(p, s, c);
        break;
      }
      if (s.UndoMarkRemoved) {
        Slot(s, at - 1) += kContinued;
        if (at - 1 != 0) ++s.CharacterCount;
      }
      s.CharacterCount += static_cast<long>(s.UndoText.size()) + 1;
      Slot(s, at) = std::move(s.UndoText);
      s.UndoText.clear();
      s.CurrentBlock = at;
      s.EnteredBlock = at;
      s.ParagraphMode = false;
      s.UndoState = UndoStep::None;
      s.SearchColumn = 0;
      s.Modified = true;
      FullRedraw(p, s, c);
      break;
    }
    case UndoStep::ParagraphDeleted: {
      HideKeyBar(p, s, c);
      if (!RoomFor(s, c.limits, static_cast<long>(s.UndoBlocks.size()), TextLength(s.UndoBlocks))) {
        ShowCapacityScreen(p, s, c);
        break;
      }
      const int at = std::clamp(s.UndoIndex, 1, s.EndIndex);
      s.CurrentBlock = at - 1;
      s.UndoState = UndoStep::None;
      s.TransferBuffer = std::move(s.UndoBlocks);
      s.UndoBlocks.clear();
      s.TransferLength = static_cast<int>(s.TransferBuffer.size());
      TransferInsert(p, s, c, at, at - 1);
      break;
    }
    default: break;  // nothing to undo
  }
}

void Renumber(Platform& p, EditSession& s, const EditorConfig& c, bool onlyRemove) {
  p.screen.ShowCursor(false);
  s.Modified = true;
  s.NumberingMode = false;
  const std::string& entry = s.EntryLine;
  // The entry: increment [, first number [, last block]].
  const long increment = std::clamp(static_cast<long>(Val(entry.substr(0, 4))), 1L, 20L);
  long first = increment;
  double last = s.EndIndex - 1;
  const size_t comma = entry.find(',');
  if (comma != std::string::npos) {
    const long v = static_cast<long>(std::fabs(Val(entry.substr(comma + 1, 5))));
    if (v != 0) first = v;
    const size_t second = entry.find(',', comma + 1);
    if (second != std::string::npos) {
      const double v2 = Val(entry.substr(second + 1, 4));
      if (v2 != 0 && v2 <= s.EndIndex - 1) last = v2;
    }
  }
  const long lastNumber = static_cast<long>((last - s.CurrentBlock) * static_cast<double>(increment) +
                                       static_cast<double>(first));
  if (s.CurrentBlock == 0) s.CurrentBlock = 1;
  if (c.renumber == RenumberStyle::Leading) {
    if (!onlyRemove && (lastNumber > c.limits.numberCeiling ||
                        (last - s.CurrentBlock) + static_cast<double>(s.CharacterCount) >
                            static_cast<double>(c.limits.renumberCharacters))) {
      ShowCapacityScreen(p, s, c);
      return;
    }
    long number = first;
    for (int b = s.CurrentBlock; b <= last && b < s.EndIndex; ++b) {
      RenumberLeading(Slot(s, b), s.CharacterCount, onlyRemove, number);
      if (!onlyRemove) number += increment;
    }
    FullRedraw(p, s, c);
    return;
  }
  if (!onlyRemove) {
    const double digits = static_cast<double>(std::to_string(std::labs(lastNumber)).size());
    if (lastNumber > c.limits.numberCeiling ||
        (last - s.CurrentBlock) * (digits + 2) + static_cast<double>(s.CharacterCount) >
            static_cast<double>(c.limits.renumberCharacters)) {
      ShowCapacityScreen(p, s, c);
      return;
    }
  }
  long number = first;
  for (int b = s.CurrentBlock; b <= last && b < s.EndIndex; ++b) {
    std::string& block = Slot(s, b);
    RemoveNWords(block, s.CharacterCount);
    if (onlyRemove) continue;
    // Comment blocks and the continuation pieces of a long block get no number.
    if (!block.empty() && OpensComment(block[0])) continue;
    if (b > 1 && EndsContinued(Slot(s, b - 1))) continue;
    const std::string word = "N" + std::to_string(number);
    block.insert(NumberPosition(block), word);
    s.CharacterCount += static_cast<long>(word.size());
    number += increment;
  }
  FullRedraw(p, s, c);
}

}  // namespace ncw::editor
