// The edit buffer: resetting it, loading a program into it or starting a new
// one, opening a gap for an inserted block, and the editor's top level from
// the browser to the key loop.
#include "editor/edit_buffer.h"

#include <algorithm>

#include "common/text.h"
#include "editor/edit_screen.h"
#include "store/browser.h"

namespace ncw {

using namespace editor;

bool OutputMenuLayout::Has(char key) const {
  return std::any_of(entries.begin(), entries.end(), [key](const OutputMenuEntry& e) { return e.key == key; });
}

void ResetEditState(EditSession& s) { s = EditSession{}; }

namespace {

// "PROGRAM TOO LARGE": the partly read program is dropped.
void ShowTooLarge(Platform& p, EditSession& s, const EditorConfig& c) {
  ResetEditState(s);
  p.screen.SetAttr(c.palette.Normal());
  ShowProgramTooLarge(p);
}

}  // namespace

bool LoadIntoEditor(Platform& p, EditSession& s, const EditorConfig& c) {
  const int slotLimit = std::min(c.limits.loadSlots, kEditSlots - 2);
  // Reading stops where loading does, so a file of any size is read only that far.
  const ReadLimit limit{static_cast<size_t>(std::max(1, slotLimit - 1)), c.limits.loadCharacters};
  std::optional<ProgramText> text = ReadProgram(c.store, s.programNumber, c.skipLeadingEmptyLines, limit);
  if (text && text->lineTooLong) {
    ShowTooLarge(p, s, c);
    return false;
  }
  // A file with nothing in it, or only empty lines, is no program: it is
  // started afresh like a missing one.
  if (!text || (!text->hadHeader && text->blocks.empty())) {
    NewProgram(p, s, c);
  } else {
    if (!text->hadHeader) s.programName.clear();
    EditBuffer& buffer = s.buffer;
    buffer.Clear();
    for (std::string& block : text->blocks) {
      buffer.Put(buffer.End(), std::move(block));
      if (buffer.End() >= slotLimit || buffer.Characters() >= c.limits.loadCharacters) {
        ShowTooLarge(p, s, c);
        return false;
      }
    }
    s.window.current = 1;
  }
  s.buffer.Put(0, HeaderBlock(s.programNumber, s.programName));
  FullRedraw(p, s, c);
  return true;
}

void NewProgram(Platform& p, EditSession& s, const EditorConfig& c) {
  Screen& scr = p.screen;
  scr.SetAttr(c.palette.Normal());
  scr.Cls();
  scr.PutText(8, 35, "NEW PROGRAM");
  scr.PutText(10, 21, "ENTER PROGRAM NAME (UP TO 32 CHARACTERS) ");
  scr.PutChar(12, 57, 27);
  scr.SetAttr(c.palette.Bright());
  std::string name = LineInputAt(p, 12, 25, {}, kNameLength);
  scr.SetAttr(c.palette.Normal());
  scr.ShowCursor(false);
  // The name becomes part of the header block, which holds no double quote.
  for (char& ch : name)
    if (ch == '"') ch = static_cast<char>(kQuoteSubstitute);
  s.programName = name.substr(0, kNameLength);
  s.buffer.Clear();
  s.window.current = 1;
}

bool OpenInsertGap(EditSession& s, const EditorLimits& limits) {
  const int c = s.window.current;
  const int end = s.buffer.End();
  // An emptied header is still the header: the new block goes after it.
  const bool currentEmpty = c != 0 && s.buffer[c].empty();
  if (c >= end || (c == end - 1 && currentEmpty)) return true;
  // The slot at `from` becomes the gap.
  const int from = currentEmpty ? c : c + 1;
  if (end + 1 > limits.commandBlocks || !s.OpenSlots(from, 1, c)) return false;
  if (!currentEmpty) ++s.window.current;
  return true;
}

void ShowCapacityScreen(Platform& p, EditSession& s, const EditorConfig& c) {
  p.screen.SetAttr(c.palette.Normal());
  p.screen.Cls();
  p.screen.PutText(10, 20, "YOU ARE TRYING TO EXCEED MEMORY CAPACITY");
  p.screen.PutText(12, 23, c.limits.capacityMessage);
  ErrorPause(p);
  s.entry.keep = false;
  FullRedraw(p, s, c);
}

HeaderIdentity IdentityOfHeader(const std::string& header) {
  HeaderIdentity id;
  const size_t paren = header.find('(');
  const std::string before = header.substr(0, paren);
  for (char ch : before) {
    if (id.number.size() == kNumberLength) break;
    if (ch == 'O' || ch == ':' || ch == ' ' || ch == '(') continue;
    id.number += ch;
  }
  if (paren != std::string::npos) {
    std::string rest = header.substr(paren + 1);
    id.name = rest.substr(0, std::min<size_t>(rest.find(')'), 35));
  }
  return id;
}

void RunEditor(Platform& p, EditSession& s, const EditorConfig& c) {
  // The editor, its output menu and the caution question hand control back
  // and forth through this loop; none of them calls another that waits.
  EditorStep step = EditorStep::Keys;
  for (;;) {
    switch (step) {
      case EditorStep::Keys: step = HandleEditorKey(p, s, c, KeyWait(p, s)); break;
      case EditorStep::OutputMenu: step = OutputMenu(p, s, c); break;
      case EditorStep::Leave: step = LeaveEditor(p, s, c); break;
      case EditorStep::MainMenu:
        if (c.keyBar == KeyBarStyle::LabelLine) p.screen.ShowKeyLabels(false);
        p.screen.ShowCursor(false);
        return;
    }
  }
}

void EnterEditor(Platform& p, const EditorConfig& c) {
  EditSession s;
  p.screen.SetGraphicsMode(false);
  p.screen.SetAttr(c.palette.Normal());
  p.screen.Cls();
  p.screen.ShowCursor(false);
  BrowserOptions options;
  options.mode = BrowserMode::Edit;
  options.style = c.browser;
  options.palette = c.palette;
  options.pathText = c.PathText();
  BrowseResult chosen = BrowseDirectory(p, c.store, options);
  if (!chosen.chosen) return;
  s.programNumber = chosen.number;
  s.programName = chosen.name;
  if (!LoadIntoEditor(p, s, c)) return;
  RunEditor(p, s, c);
}

}  // namespace ncw
