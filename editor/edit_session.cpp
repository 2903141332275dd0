// The parts of the edit state and the rules each of them keeps.
#include "editor/edit_session.h"

#include <iterator>

namespace ncw {

// Changes the edit state so that slot contents, end slot and character count stay in step. The
// buffer takes a text's weight off the count when it is replaced or removed, and OpenSlots moves
// the marks along with the blocks. The window, marks and output range hold no link to the buffer,
// so callers pass the current end to Place, DropPast and Choose once it has moved.
std::vector<std::string> EditBuffer::Blocks() const {
  return std::vector<std::string>(slots_.begin() + 1, slots_.begin() + end_);
}

void EditBuffer::Clear() {
  std::fill(slots_.begin(), slots_.end(), std::string());
  end_ = 1;
  characters_ = 0;
}

bool EditBuffer::Put(int slot, std::string text) {
  if (slot < 0 || slot > end_) return false;
  if (slot == end_) {
    // With 1552 slots the end can reach 1551 but not pass it, which keeps one empty slot behind
    // the last block.
    if (end_ + 1 >= kEditSlots) return false;
    ++end_;
  } else {
    characters_ -= Weight(slot, slots_[static_cast<size_t>(slot)]);
  }
  characters_ += Weight(slot, text);
  slots_[static_cast<size_t>(slot)] = std::move(text);
  return true;
}

bool EditBuffer::Open(int at, int n) {
  if (end_ + n > kEditSlots - 1) return false;
  // Moving the blocks onto themselves would empty them.
  if (n <= 0) return true;
  auto base = slots_.begin();
  // Works from the back because the ranges may overlap: with end 5, at 3 and n 2, blocks 3 and 4
  // land in 5 and 6, and the end becomes 7.
  std::move_backward(base + at, base + end_, base + end_ + n);
  // A moved-from string has unspecified contents, so the opened slots are cleared explicitly.
  for (int i = at; i < at + n; ++i) slots_[static_cast<size_t>(i)].clear();
  end_ += n;
  characters_ += n;  // an empty block counts its line end
  return true;
}

std::vector<std::string> EditBuffer::Remove(int at, int n) {
  // With end 6, at 4 and n 5, only blocks 4 and 5 are taken.
  const int removed = std::clamp(n, 0, std::max(0, end_ - at));
  if (removed == 0) return {};
  auto base = slots_.begin();
  std::vector<std::string> out(std::make_move_iterator(base + at), std::make_move_iterator(base + at + removed));
  // Weighs the texts in `out`, since the slots have already been moved from.
  for (int i = 0; i < removed; ++i) characters_ -= Weight(at + i, out[static_cast<size_t>(i)]);
  std::move(base + at + removed, base + end_, base + at);
  end_ -= removed;
  for (int i = end_; i < end_ + removed; ++i) slots_[static_cast<size_t>(i)].clear();
  return out;
}

void EditBuffer::DropFrom(int slot) {
  if (slot < 1 || slot >= end_) return;
  for (int i = slot; i < end_; ++i) {
    characters_ -= Weight(i, slots_[static_cast<size_t>(i)]);
    slots_[static_cast<size_t>(i)].clear();
  }
  end_ = slot;
}

int EditWindow::RowOf(int block, int end) const {
  if (block < top || block > LastShown(end)) return 0;
  return block - top + 1;
}

void EditWindow::Place(int end) {
  current = std::clamp(current, 0, end);
  // Block 34 stays on the last row of a window at 17, but coming from window 0 it starts a new one
  // at 34.
  if (current > LastShown(end) || current < top) top = kWindowStep * (current / kWindowStep);
}

void EditWindow::StartAt(int block) {
  top = block;
  if (!Covers(current)) current = top;
}

std::optional<BlockSpan> MarksAndModes::Paragraph() const {
  if (mark1 == 0 && mark2 == 0) return std::nullopt;
  if (mark1 == 0 || mark2 == 0) {
    const int mark = std::max(mark1, mark2);
    return BlockSpan{mark, mark};
  }
  return BlockSpan{std::min(mark1, mark2), std::max(mark1, mark2)};
}

void MarksAndModes::ShiftAfter(int block, int n) {
  // An unset mark is 0 and so is never after a block, which keeps it unset.
  if (mark1 > block) mark1 += n;
  if (mark2 > block) mark2 += n;
}

void MarksAndModes::DropPast(int end) {
  if (mark1 > end) mark1 = 0;
  if (mark2 > end) mark2 = 0;
}

void UndoRecord::Replacing(int slot, const std::string& old) {
  if (step == UndoStep::Applying) {
    // `block` and `text` keep their old values; `step` alone says there is nothing to undo.
    step = UndoStep::None;
    return;
  }
  step = UndoStep::BlockReplaced;
  block = slot;
  text = old;
}

void UndoRecord::Deleted(int slot, std::string old, bool tookMark) {
  step = UndoStep::BlockDeleted;
  block = slot;
  text = std::move(old);
  markRemoved = tookMark;
}

void UndoRecord::ParagraphDeleted(int first, std::vector<std::string> old) {
  step = UndoStep::ParagraphDeleted;
  block = first;
  blocks = std::move(old);
}

UndoRecord UndoRecord::Take() {
  // The move only copies `step` and `block`, so without the reset the same step could be taken
  // twice.
  UndoRecord taken = std::move(*this);
  *this = UndoRecord{};
  return taken;
}

bool OutputRange::Choose(const MarksAndModes& marks, int end) {
  const bool paragraph = marks.Is(EditMode::Paragraph) && marks.BothSet();
  if (paragraph) {
    first = std::min(marks.mark1, marks.mark2);
    last = std::max(marks.mark1, marks.mark2);
  } else {
    first = 0;
    // An empty program has end 1, giving the range 0 to 0, the header alone.
    last = end - 1;
  }
  return paragraph;
}

void EntryState::Drop() {
  line.clear();
  insertRequested = false;
  deleteRequested = false;
  copyPointer = 1;
  searchColumn = 0;
}

bool EditSession::OpenSlots(int at, int n, int markAfter) {
  // Marks shift only after the buffer has accepted the slots, so a refusal leaves both unchanged.
  if (!buffer.Open(at, n)) return false;
  marks.ShiftAfter(markAfter, n);
  return true;
}

}  // namespace ncw
