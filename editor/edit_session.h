// The edit state in its parts: the buffer of blocks with its end slot and
// character count, the window and the cursor, the marks and the mode, the
// one step Oops can undo, the range handed to the output functions, the
// entry line, and what stands on the screen outside the window rows. Each
// part keeps its own rules; EditSession holds one of each.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace ncw {

// Slots of the edit buffer: 0 the header, blocks at most in 1-1550, and 1551
// only ever as the end slot.
constexpr int kEditSlots = 1552;
constexpr int kWindowRows = 18;  // blocks shown at once (rows 1-18)
constexpr int kWindowStep = 17;  // windows start at 0, 17, 34, ...: neighbours share a block

// The program's slots: slot 0 the header, the blocks from slot 1 up to the
// end slot, which is always empty, as is every slot after it. The character
// count (each block's length and one for its line end; the header is not
// counted) follows every change, so nothing outside keeps it.
class EditBuffer {
 public:
  EditBuffer() : slots_(kEditSlots) {}

  int End() const { return end_; }  // the end slot: first slot after the last block
  long Characters() const { return characters_; }
  // Any slot, the end slot and the empty ones after it included.
  const std::string& operator[](int slot) const { return slots_[static_cast<size_t>(slot)]; }
  // Every slot, for a range of the program (ProgramSource::Range).
  const std::vector<std::string>& Slots() const { return slots_; }
  // The blocks, slots 1 to End() - 1.
  std::vector<std::string> Blocks() const;

  // An empty header and no blocks.
  void Clear();
  // The header or a block gets `text`; stored on the end slot it becomes the
  // last block and the end moves on. False, with nothing changed, past the end
  // slot or when the end slot is the buffer's last.
  bool Put(int slot, std::string text);
  // Changes the header or a block in place (the end slot is left alone).
  template <typename Change>
  void Edit(int slot, Change&& change) {
    if (slot < 0 || slot >= end_) return;
    std::string& text = slots_[static_cast<size_t>(slot)];
    const long before = Weight(slot, text);
    change(text);
    characters_ += Weight(slot, text) - before;
  }
  // Moves the blocks from `at` (1 to the end slot) on by n slots; slots at to
  // at + n - 1 become empty blocks. False, with nothing changed, when the end
  // slot would leave the buffer.
  bool Open(int at, int n);
  // Takes out up to n blocks from `at` on, none past the last; the blocks
  // after them close up.
  std::vector<std::string> Remove(int at, int n);
  // The blocks from `slot` on are dropped: it becomes the end slot. Nothing
  // changes when the end slot is not after it.
  void DropFrom(int slot);

 private:
  // What a slot's text adds to the count.
  static long Weight(int slot, const std::string& text) { return slot == 0 ? 0 : static_cast<long>(text.size()) + 1; }

  std::vector<std::string> slots_;
  int end_ = 1;
  long characters_ = 0;
};

// The cursor and the window of kWindowRows blocks from `top`. The window
// shows its blocks up to the end slot; Bottom() and LastShown() follow `top`
// and the end, so they never need setting.
struct EditWindow {
  int top = 0;
  int current = 1;  // the current block: 0 the header .. the end slot

  int Bottom() const { return top + kWindowStep; }
  // The last block on the screen: the end slot or the window's bottom,
  // whichever comes first.
  int LastShown(int end) const { return std::min(end, Bottom()); }
  bool Covers(int block) const { return block >= top && block <= Bottom(); }
  // The screen row of a block inside the window (1-18), 0 when it is not shown.
  int RowOf(int block, int end) const;
  // The cursor on a block or on the end slot, never past it; a window that
  // does not show it moves to the one of its multiple of kWindowStep.
  void Place(int end);
  // The window starts at `block`; the cursor goes there unless the window
  // already covers it.
  void StartAt(int block);
};

// F4, F6 and F8: at most one of them is on.
enum class EditMode { None, Paragraph, Subprogram, Numbering };

// Blocks first to last, both included.
struct BlockSpan {
  int first = 0;
  int last = 0;
};

// The two marks of F3 (0 when not set) and the mode.
struct MarksAndModes {
  int mark1 = 0;
  int mark2 = 0;
  EditMode mode = EditMode::None;

  bool Is(EditMode m) const { return mode == m; }
  // `m` on and every other off, or off when it was on.
  void Toggle(EditMode m) { mode = mode == m ? EditMode::None : m; }
  // `m` off when it is on; another mode stays.
  void End(EditMode m) {
    if (mode == m) mode = EditMode::None;
  }
  bool Marked(int block) const { return block != 0 && (block == mark1 || block == mark2); }
  bool BothSet() const { return mark1 != 0 && mark2 != 0; }
  // The paragraph between the marks, or the one mark set; none without marks.
  std::optional<BlockSpan> Paragraph() const;
  // Marks after `block` follow the n slots opened after it.
  void ShiftAfter(int block, int n);
  // Marks past the end slot are cleared.
  void DropPast(int end);
};

// What Oops (F7) can undo: the one step the edit state holds.
enum class UndoStep {
  None = 0,
  BlockReplaced = 1,
  BlockDeleted = 2,
  ParagraphDeleted = 3,
  Applying = 4,  // the undo of a replace is being stored
};

struct UndoRecord {
  UndoStep step = UndoStep::None;
  int block = 0;             // the block replaced or deleted, the first of the paragraph
  std::string text;          // what the block held
  bool markRemoved = false;  // the delete took the continuation mark off the block before
  // The blocks of the last paragraph delete, which a later paragraph copy or
  // subprogram leaves alone.
  std::vector<std::string> blocks;

  // An entry replaces `old` in `slot`: that is what Oops undoes next; but
  // when the entry is Oops putting a replaced block back, nothing is left.
  void Replacing(int slot, const std::string& old);
  void Deleted(int slot, std::string old, bool tookMark);
  void ParagraphDeleted(int first, std::vector<std::string> old);
  // The record handed over, nothing left to undo.
  UndoRecord Take();
};

// Handed to print, punch, check and plot with the buffer.
struct OutputRange {
  bool fromEditor = false;
  int first = 0;
  int last = 0;

  // The marked paragraph when paragraph mode is on and both marks are set
  // (true), otherwise the whole program from the header.
  bool Choose(const MarksAndModes& marks, int end);
};

// The entry line and what the keys set up for it.
struct EntryState {
  std::string line;     // up to 64 typed characters, plus a continuation mark
  int copyPointer = 1;  // position in the current block Tab copies next
  bool keep = false;    // set by cursor movement: the next refresh shows the entry again
  bool insertRequested = false;
  bool deleteRequested = false;
  int searchColumn = 0;  // position of a pending search hit, 0 when none
  int enteredBlock = 0;  // the block CommitEntry stored the entry into last

  // What a refresh that does not keep the entry leaves: no entry, no request,
  // no search hit, the copy pointer at the start.
  void Drop();
};

// What stands on the screen outside the window rows: the key bar, the ♦ and
// ↓ columns on row 21 (0 when not shown) and whether row 22 shows a block.
struct ShownMarks {
  bool keyBar = false;
  int diamondColumn = 0;
  int arrowColumn = 0;
  bool blockRow = false;
};

// The edit state: one instance while the editor runs, discarded when the main
// menu is entered again.
struct EditSession {
  EditBuffer buffer;
  EditWindow window;
  MarksAndModes marks;
  UndoRecord undo;
  OutputRange output;
  EntryState entry;
  ShownMarks shown;
  std::string programNumber;
  std::string programName;
  bool modified = false;

  const std::string& Current() const { return buffer[window.current]; }
  bool OnEndSlot() const { return window.current >= buffer.End(); }
  // Opens n slots at `at` (EditBuffer::Open); marks after `markAfter` move
  // with the blocks. False, with nothing changed, when the buffer is full.
  bool OpenSlots(int at, int n, int markAfter);
};

}  // namespace ncw
