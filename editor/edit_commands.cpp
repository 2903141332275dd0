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

bool EndsContinued(const std::string& block) { return !block.empty() && block.back() == kContinued; }

// Where blocks inserted at the cursor go: into the current block's place when
// it is empty (it moves on behind them), otherwise after it. The header stays
// in slot 0 even when it has been emptied.
int InsertionPoint(const EditSession& s) {
  const int b = s.window.current;
  return (b != 0 && s.buffer[b].empty()) ? b : b + 1;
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

// Puts `blocks` into the program at slot `at`; the last block put in becomes
// current. Ends paragraph and subprogram mode.
void TransferInsert(Platform& p, EditSession& s, const EditorConfig& c, std::vector<std::string> blocks, int at,
                    int markAfter) {
  const int n = static_cast<int>(blocks.size());
  if (!s.OpenSlots(at, n, markAfter)) {
    ShowCapacityScreen(p, s, c);
    return;
  }
  for (int i = 0; i < n; ++i) s.buffer.Put(at + i, std::move(blocks[static_cast<size_t>(i)]));
  if (n > 0) s.window.current = at + n - 1;
  s.marks.End(EditMode::Paragraph);
  s.marks.End(EditMode::Subprogram);
  s.modified = true;
  FullRedraw(p, s, c);
}

// The marked paragraph. None after a refusal (its message shown, the screen
// put back).
std::optional<BlockSpan> ParagraphRange(Platform& p, EditSession& s, const EditorConfig& c) {
  const std::optional<BlockSpan> span = s.marks.Paragraph();
  if (!span) {
    EntryMessage(p, s, c, "  PARAGRAPH NOT MARKED" + Spaces(39));
    return std::nullopt;
  }
  if (span->last - span->first + 1 > c.limits.paragraphBlocks) {
    ClearForMessage(p, c);
    PutAt(p, 10, 18, "A PARAGRAPH CANNOT BE LONGER THAN " + std::to_string(c.limits.paragraphBlocks) + " BLOCKS",
          c.palette.Normal());
    ErrorPause(p);
    FullRedraw(p, s, c);
    return std::nullopt;
  }
  return span;
}

// Fits a program that grows by `blocks` blocks holding `text` characters?
bool RoomFor(const EditSession& s, const EditorLimits& l, long blocks, long text) {
  return s.buffer.End() + blocks <= l.commandBlocks && s.buffer.Characters() + text <= l.commandCharacters;
}

// --- Scan -----------------------------------------------------------------

void Search(Platform& p, EditSession& s, const EditorConfig& c) {
  const std::string& wanted = s.entry.line;
  for (int b = s.window.current + 1; b <= s.buffer.End(); ++b) {
    const size_t at = s.buffer[b].find(wanted);
    if (at == std::string::npos) continue;
    EraseDiamond(p, s, c);
    s.window.current = b;
    s.entry.searchColumn = static_cast<int>(at) + 1;
    // Shown as after entering a block.
    if (!s.window.Covers(b)) {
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
  EditBuffer& buffer = s.buffer;
  for (int b = s.window.current; b < buffer.End(); ++b) {
    const std::string& block = buffer[b];
    bool comment = false;
    size_t at = 0;
    while (at < block.size() && block.find(old, at) != std::string::npos) {
      const char ch = block[at];
      const bool fits = (buffer.Characters() < l.scanCharacters || shrinks) &&
                        (shrinks || block.size() - old.size() + now.size() <= l.entryLength);
      if (!comment && fits && block.compare(at, old.size(), old) == 0) {
        buffer.Edit(b, [&](std::string& text) { text.replace(at, old.size(), now); });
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
  s.modified = true;
  FullRedraw(p, s, c);
}

bool NumberPart(char ch) { return ch >= '.' && ch <= '9'; }  // "." "/" and the digits

// A blank before every address letter that follows a number, outside
// comments: N10G01X1.5 becomes N10 G01 X1.5.
void InsertBlanks(Platform& p, EditSession& s, const EditorConfig& c) {
  const EditorLimits& l = c.limits;
  EditBuffer& buffer = s.buffer;
  for (int b = s.window.current; b < buffer.End(); ++b) {
    const std::string& block = buffer[b];
    bool afterNumber = false;
    bool comment = false;
    for (size_t at = static_cast<size_t>(std::max(0, l.blankInsertionFrom - 1)); at < block.size(); ++at) {
      const char ch = block[at];
      if (ch == ' ') {
        afterNumber = false;
      } else if (NumberPart(ch)) {
        afterNumber = true;
      } else if (afterNumber && !comment && buffer.Characters() < l.scanCharacters && block.size() < l.entryLength) {
        // The letter moves on to the next position and is looked at again
        // there, now after a blank.
        buffer.Edit(b, [at](std::string& text) { text.insert(at, 1, ' '); });
        afterNumber = false;
      }
      if (ch == '[' || ch == '(') comment = true;
      if (ch == ']' || ch == ')') comment = false;
    }
  }
  s.modified = true;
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
void RemoveNWords(std::string& block) {
  for (;;) {
    const size_t comment = Position(block, '[') + Position(block, '(') + Position(block, '{');
    const size_t n = Position(block, 'N');
    if (n == 0 || (comment != 0 && n > comment)) return;
    if (n < block.size() && block[n] == 'D') return;
    size_t end = n;
    while (end < block.size() && (std::isdigit(static_cast<unsigned char>(block[end])) || block[end] == ' ')) ++end;
    block.erase(n - 1, end - (n - 1));
  }
}

bool IsLevelChar(char ch) { return ch == '/' || ch == ' ' || std::isdigit(static_cast<unsigned char>(ch)); }

// Where the N word goes: at the start, or after a leading "/" and the run of
// "/", digits and blanks that follows it (the block-skip level).
size_t NumberPosition(const std::string& block) {
  if (block.empty() || block[0] != '/') return 0;
  size_t at = 1;
  while (at < block.size() && IsLevelChar(block[at])) ++at;
  return at;
}

// RenumberStyle::Leading on one block: takes off a leading "/" with its
// level text and then every leading N word; puts the new number (unless
// only removing) and the level back in front.
void RenumberLeading(std::string& block, bool onlyRemove, long number) {
  bool skip = false;
  std::string level;
  if (block == "N") {
    block.clear();
  } else if (block == "/") {
    block.clear();
    skip = true;
  } else {
    size_t at = NumberPosition(block);
    if (at != 0) {
      skip = true;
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
}

// RenumberStyle::Words on one block: its N words out and, when it is to be
// numbered and is no comment block, the new number in. True when it took the
// number.
bool RenumberWords(std::string& block, bool numbered, long number) {
  RemoveNWords(block);
  if (!numbered || (!block.empty() && OpensComment(block[0]))) return false;
  block.insert(NumberPosition(block), "N" + std::to_string(number));
  return true;
}

// Block b in the given style; true when it took `number`.
bool RenumberBlock(EditBuffer& buffer, int b, RenumberStyle style, bool onlyRemove, long number) {
  if (style == RenumberStyle::Leading) {
    buffer.Edit(b, [&](std::string& block) { RenumberLeading(block, onlyRemove, number); });
    return !onlyRemove;
  }
  // The continuation pieces of a long block get no number.
  const bool numbered = !onlyRemove && !(b > 1 && EndsContinued(buffer[b - 1]));
  bool took = false;
  buffer.Edit(b, [&](std::string& block) { took = RenumberWords(block, numbered, number); });
  return took;
}

// What the entry asks for (increment [, first number [, last block]]) and
// the number the last block gets.
struct RenumberPlan {
  long increment = 1;
  long first = 1;       // the first number
  double last = 0;      // the last block numbered
  long lastNumber = 0;  // reckoned from the cursor's block, the header's too
};

RenumberPlan PlanRenumber(const std::string& entry, int end, int current) {
  RenumberPlan plan;
  plan.increment = std::clamp(static_cast<long>(Val(entry.substr(0, 4))), 1L, 20L);
  plan.first = plan.increment;
  plan.last = end - 1;
  const size_t comma = entry.find(',');
  if (comma != std::string::npos) {
    const long v = static_cast<long>(std::fabs(Val(entry.substr(comma + 1, 5))));
    if (v != 0) plan.first = v;
    const size_t second = entry.find(',', comma + 1);
    if (second != std::string::npos) {
      const double v2 = Val(entry.substr(second + 1, 4));
      if (v2 != 0 && v2 <= end - 1) plan.last = v2;
    }
  }
  plan.lastNumber =
      static_cast<long>((plan.last - current) * static_cast<double>(plan.increment) + static_cast<double>(plan.first));
  return plan;
}

// The last number stays under the ceiling, and the count with what the
// numbers could add from block `from` on stays under the character limit:
// one character a block in Leading style, the last number's digits and two
// in Words style.
bool NumbersFit(const RenumberPlan& plan, int from, long characters, const EditorConfig& c) {
  const double digits = static_cast<double>(std::to_string(std::labs(plan.lastNumber)).size());
  const double perBlock = c.renumber == RenumberStyle::Leading ? 1 : digits + 2;
  return plan.lastNumber <= c.limits.numberCeiling && (plan.last - from) * perBlock + static_cast<double>(characters) <=
                                                          static_cast<double>(c.limits.renumberCharacters);
}

// --- Oops ------------------------------------------------------------------

// The replaced text goes back in as if entered there.
void UndoReplace(Platform& p, EditSession& s, const EditorConfig& c) {
  s.window.current = std::clamp(s.undo.block, 0, s.buffer.End());
  s.entry.line = s.undo.text;
  s.undo.step = UndoStep::Applying;
  s.modified = true;
  StoreEntry(p, s, c, false);
}

// The deleted block goes back into its old slot, and the piece before it
// gets its continuation mark again.
void UndoBlockDelete(Platform& p, EditSession& s, const EditorConfig& c) {
  HideKeyBar(p, s, c);
  const int at = std::clamp(s.undo.block, 1, s.buffer.End());
  if (s.buffer.End() + 1 > c.limits.commandBlocks || !s.OpenSlots(at, 1, at - 1)) {
    ShowCapacityScreen(p, s, c);
    return;
  }
  UndoRecord undo = s.undo.Take();
  if (undo.markRemoved) s.buffer.Edit(at - 1, [](std::string& text) { text += kContinued; });
  s.buffer.Put(at, std::move(undo.text));
  s.window.current = at;
  s.entry.enteredBlock = at;
  s.entry.searchColumn = 0;
  s.marks.End(EditMode::Paragraph);
  s.modified = true;
  FullRedraw(p, s, c);
}

// The deleted paragraph goes back in before the block that followed it.
void UndoParagraphDelete(Platform& p, EditSession& s, const EditorConfig& c) {
  HideKeyBar(p, s, c);
  const std::vector<std::string>& blocks = s.undo.blocks;
  if (!RoomFor(s, c.limits, static_cast<long>(blocks.size()), TextLength(blocks))) {
    ShowCapacityScreen(p, s, c);
    return;
  }
  const int at = std::clamp(s.undo.block, 1, s.buffer.End());
  s.window.current = at - 1;
  TransferInsert(p, s, c, s.undo.Take().blocks, at, at - 1);
}

}  // namespace

// --- The keys ------------------------------------------------------------------

void InsertKey(Platform& p, EditSession& s, const EditorConfig& c) {
  s.entry.insertRequested = true;
  HideKeyBar(p, s, c);
  CommitEntry(p, s, c);
}

void DeleteKey(Platform& p, EditSession& s, const EditorConfig& c) {
  s.entry.deleteRequested = true;
  HideKeyBar(p, s, c);
  CommitEntry(p, s, c);
}

void DeleteBlock(Platform& p, EditSession& s, const EditorConfig& c) {
  const int b = s.window.current;
  EditBuffer& buffer = s.buffer;
  if (b == 0 || b >= buffer.End()) {
    // Nothing to delete: the key bar and the field come back as they were.
    RefreshStatus(p, s, c);
    return;
  }
  // Deleting the last piece of a continued block makes the piece before it a
  // complete block.
  const bool tookMark = !EndsContinued(buffer[b]) && EndsContinued(buffer[b - 1]);
  if (tookMark) buffer.Edit(b - 1, [](std::string& text) { text.pop_back(); });
  s.undo.Deleted(b, std::move(buffer.Remove(b, 1).front()), tookMark);
  s.marks.DropPast(buffer.End());
  FullRedraw(p, s, c);
}

void MarkKey(Platform& p, EditSession& s, const EditorConfig& c) {
  const int b = s.window.current;
  int& mark1 = s.marks.mark1;
  int& mark2 = s.marks.mark2;
  const uint8_t normal = c.palette.Normal();
  const std::string shown = std::string(1, static_cast<char>(kMarkNumberChar)) + std::to_string(b);
  bool done = false;
  if (mark1 == b) {
    mark1 = 0;
    PutAt(p, kPointerRow, kMarkColumn, Spaces(5), normal);
  } else if (mark1 == 0 && mark2 != b) {
    mark1 = b;
    PutAt(p, kPointerRow, kMarkColumn, shown, normal);
    done = true;
  }
  if (!done) {
    if (mark2 == b) {
      mark2 = 0;
      PutAt(p, kBlockRow, kMarkColumn, Spaces(5), normal);
    } else if (mark1 != 0 && mark1 != b && mark2 == 0) {
      mark2 = b;
      PutAt(p, kBlockRow, kMarkColumn, shown, normal);
    }
  }
  DrawPointerColumns(p, s, c);
  RefreshStatus(p, s, c);
}

void ToggleMode(Platform& p, EditSession& s, const EditorConfig& c, EditMode mode) {
  s.marks.Toggle(mode);
  ShowModeLabel(p, s, c);
  p.screen.ShowCursor(false);
}

void ParagraphCopy(Platform& p, EditSession& s, const EditorConfig& c) {
  const std::optional<BlockSpan> span = ParagraphRange(p, s, c);
  if (!span) return;
  const std::vector<std::string>& slots = s.buffer.Slots();
  std::vector<std::string> blocks(slots.begin() + span->first, slots.begin() + span->last + 1);
  if (!RoomFor(s, c.limits, static_cast<long>(blocks.size()), TextLength(blocks))) {
    ShowCapacityScreen(p, s, c);
    return;
  }
  TransferInsert(p, s, c, std::move(blocks), InsertionPoint(s), s.window.current);
}

void ParagraphDelete(Platform& p, EditSession& s, const EditorConfig& c) {
  const std::optional<BlockSpan> span = ParagraphRange(p, s, c);
  if (!span) return;
  // A paragraph marked up to the end slot deletes the blocks before it; the
  // end slot stays.
  s.undo.ParagraphDeleted(span->first, s.buffer.Remove(span->first, span->last - span->first + 1));
  s.marks.mark1 = s.marks.mark2 = 0;
  s.marks.End(EditMode::Paragraph);
  s.window.current = std::clamp(s.window.current, 1, s.buffer.End());
  FullRedraw(p, s, c);
}

void ScanKey(Platform& p, EditSession& s, const EditorConfig& c) {
  const std::string& entry = s.entry.line;
  if (entry.empty()) return;
  const size_t comma = entry.find(',');
  if (comma == std::string::npos) {
    Search(p, s, c);
    return;
  }
  HideKeyBar(p, s, c);
  if (s.window.current == 0) s.window.current = 1;
  if (comma == 0)
    InsertBlanks(p, s, c);
  else
    Replace(p, s, c, entry.substr(0, comma), entry.substr(comma + 1));
}

void InsertSubprogram(Platform& p, EditSession& s, const EditorConfig& c) {
  const std::string kNotFound = "CAN'T FIND SUBPROGRAM";
  const std::string& entry = s.entry.line;
  if (entry.empty() || entry.size() > kNumberLength) {
    EntryMessage(p, s, c, kNotFound);
    return;
  }
  const size_t most = static_cast<size_t>(std::max(0, c.limits.subprogramBlocks));
  // Reading stops at the most blocks a subprogram may have.
  std::optional<ProgramText> text =
      ReadProgram(c.store, PadNumber(entry), c.skipLeadingEmptyLines, ReadLimit{std::max<size_t>(most, 1)});
  if (!text) {
    EntryMessage(p, s, c, kNotFound);
    return;
  }
  // A line too long for any program is more than the buffer can take.
  if (text->lineTooLong) {
    ShowCapacityScreen(p, s, c);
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
  s.undo = UndoRecord{};
  TransferInsert(p, s, c, std::move(blocks), InsertionPoint(s), s.window.current);
}

void OopsKey(Platform& p, EditSession& s, const EditorConfig& c) {
  switch (s.undo.step) {
    case UndoStep::BlockReplaced: UndoReplace(p, s, c); break;
    case UndoStep::BlockDeleted: UndoBlockDelete(p, s, c); break;
    case UndoStep::ParagraphDeleted: UndoParagraphDelete(p, s, c); break;
    default: break;  // nothing to undo
  }
}

void Renumber(Platform& p, EditSession& s, const EditorConfig& c, bool onlyRemove) {
  p.screen.ShowCursor(false);
  s.modified = true;
  s.marks.End(EditMode::Numbering);
  const RenumberPlan plan = PlanRenumber(s.entry.line, s.buffer.End(), s.window.current);
  if (s.window.current == 0) s.window.current = 1;
  const int from = s.window.current;
  if (!onlyRemove && !NumbersFit(plan, from, s.buffer.Characters(), c)) {
    ShowCapacityScreen(p, s, c);
    return;
  }
  long number = plan.first;
  for (int b = from; b <= plan.last && b < s.buffer.End(); ++b)
    if (RenumberBlock(s.buffer, b, c.renumber, onlyRemove, number)) number += plan.increment;
  FullRedraw(p, s, c);
}

}  // namespace ncw::editor
