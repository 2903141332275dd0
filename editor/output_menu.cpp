// F9 and F10 of the editor: the output menu with storing and the hand-over of
// the buffer to printing, punching, checking and plotting, and leaving the
// editor with the caution question.

#include "common/text.h"
#include "editor/edit_buffer.h"
#include "editor/edit_screen.h"
#include "platform/errors.h"
#include "platform/result.h"
#include "store/browser.h"
#include "store/store_screens.h"
#include "store/transaction.h"

namespace ncw {

using namespace editor;

namespace {

void ClearScreen(Platform& p, const EditorConfig& c) {
  p.screen.SetGraphicsMode(false);
  p.screen.SetAttr(c.palette.Normal());
  p.screen.ShowCursor(false);
  p.screen.Cls();
}

void ShowOutputMenu(Platform& p, EditSession& s, const EditorConfig& c) {
  ClearScreen(p, c);
  Screen& scr = p.screen;
  scr.PutText(1, 1, c.PathText());
  if (s.output.Choose(s.marks, s.buffer.End())) scr.PutText(1, 75, "PARA", c.palette.Blink());
  const OutputMenuLayout& m = c.outputMenu;
  for (const OutputMenuEntry& e : m.entries) {
    scr.PutText(e.row, m.keyColumn, std::string(1, e.key));
    scr.PutText(e.row, m.textColumn, e.text);
  }
  scr.PutText(m.f10Row, m.keyColumn - 1, "F10");
  scr.PutText(m.f10Row, m.textColumn, "RETURN TO MAIN MENU");
  scr.PutText(m.escRow, m.keyColumn - 1, "ESC");
  scr.PutText(m.escRow, m.textColumn, "RETURN TO PROGRAM");
}

// The output functions run on the edit buffer; afterwards the screen is the
// text screen in the editor's colours again.
void HandOver(Platform& p, EditSession& s, const EditorConfig& c, const std::function<void()>& fn) {
  s.output.fromEditor = true;
  fn();
  s.output.fromEditor = false;
  ClearScreen(p, c);
}

enum class Pick { Escape, Leave, Store, Print, Punch, Files, Check, Plot };

struct MenuPick {
  Pick pick;
  bool secondPort = false;  // chosen with the Alt key: "COM2:"
};

// Waits for a key that has a line in the menu (Alt-3 and Alt-6 go with "3"
// and "6"), F10 or ESC; every other key is ignored.
MenuPick MenuKey(Platform& p, const EditorConfig& c) {
  static constexpr Pick kEntries[] = {Pick::Store, Pick::Print, Pick::Punch, Pick::Files, Pick::Check, Pick::Plot};
  const OutputMenuLayout& m = c.outputMenu;
  for (Key k = WaitKey(p);; k = p.ReadKey()) {
    if (k.Is(keys::kEsc)) return {Pick::Escape};
    if (k.IsScan(keys::kF10)) return {Pick::Leave};
    if (k.IsScan(keys::kAlt3) && m.Has('3')) return {Pick::Punch, true};
    if (k.IsScan(keys::kAlt6) && m.Has('6')) return {Pick::Plot, true};
    if (!k.IsExt() && k.ch >= '1' && k.ch <= '6' && m.Has(static_cast<char>(k.ch))) return {kEntries[k.ch - '1']};
  }
}

// The I/O error screen of a failed store; the program stays in memory.
void ShowStoreError(Platform& p, const EditorConfig& c, int err) {
  ClearScreen(p, c);
  ShowIoError(p, err, true);
}

// The header holds no number: the browser chooses one, and the header is
// built anew from the number and name chosen.
void ChooseNumber(Platform& p, EditSession& s, const EditorConfig& c) {
  BrowserOptions options;
  options.mode = BrowserMode::NumberChoice;
  options.style = c.browser;
  options.palette = c.palette;
  options.pathText = c.PathText();
  BrowseResult chosen = BrowseDirectory(p, c.store, options);
  if (chosen.chosen) {
    s.buffer.Put(0, HeaderBlock(chosen.number, chosen.name));
    s.modified = true;
  }
}

// CONTENTS is brought up to date before the program file is written. When
// the write then fails, the number's record goes back to what it was, so
// that CONTENTS never lists a program that is not on the disk as listed.
Status WriteStored(Platform& p, const EditSession& s, const EditorConfig& c, const std::string& number,
                   const std::string& name) {
  Screen& scr = p.screen;
  const std::vector<std::string> blocks = s.buffer.Blocks();
  const std::string file = c.storeFormat == StoreFormat::Quoted ? FormatProgram(s.buffer[0], blocks)
                                                                : FormatPlainProgram(number, blocks);
  return StoreProgramBytes(c.store.For(ChangeKind::Edited), number, name, s.buffer.Characters(), file,
                           [&](StoreStep step) {
                             scr.Cls();
                             ShowStoreStep(scr, step, number);
                             p.Present();
                           });
}

}  // namespace

ProgramSource EditorRange(const EditSession& session, HeaderUse header) {
  const OutputRange& output = session.output;
  ProgramSource range = ProgramSource::Range(session.buffer.Slots(), output.first, output.last, header);
  range.programNumber = session.programNumber;
  range.programName = session.programName;
  range.characterCount = session.buffer.Characters();
  return range;
}

EditorStep OutputMenu(Platform& p, EditSession& s, const EditorConfig& c) {
  const EditorHooks& h = c.hooks;
  for (;;) {
    ShowOutputMenu(p, s, c);
    const MenuPick choice = MenuKey(p, c);
    const std::string device = choice.secondPort ? "COM2:" : "COM1:";
    switch (choice.pick) {
      case Pick::Escape: s.marks.End(EditMode::Paragraph); break;
      case Pick::Leave: return EditorStep::Leave;
      case Pick::Store: {
        EditorStep next = StoreProgram(p, s, c);
        if (next != EditorStep::OutputMenu) return next;
        continue;
      }
      case Pick::Print:
        if (h.print) HandOver(p, s, c, [&] { h.print(p, s); });
        continue;
      case Pick::Files:
        if (h.fileDisplay) HandOver(p, s, c, [&] { h.fileDisplay(p); });
        continue;
      case Pick::Punch: {
        bool menu = false;
        if (h.punch) HandOver(p, s, c, [&] { menu = h.punch(p, s, device); });
        if (menu) continue;
        break;
      }
      case Pick::Check:
      case Pick::Plot: {
        // Check and plot may use the slots past the end; the end comes back.
        const int end = s.buffer.End();
        if (choice.pick == Pick::Check && h.check) HandOver(p, s, c, [&] { h.check(p, s); });
        if (choice.pick == Pick::Plot && h.plot) HandOver(p, s, c, [&] { h.plot(p, s, device); });
        s.buffer.DropFrom(end);
        break;
      }
    }
    FullRedraw(p, s, c);
    return EditorStep::Keys;
  }
}

EditorStep StoreProgram(Platform& p, EditSession& s, const EditorConfig& c) {
  ClearScreen(p, c);
  HideKeyBar(p, s, c);
  const HeaderIdentity id = IdentityOfHeader(s.buffer[0]);
  if (id.number.empty() || (c.zeroNumberChoosesAnew && Val(id.number) == 0)) {
    ChooseNumber(p, s, c);
    FullRedraw(p, s, c);
    return EditorStep::Keys;
  }
  const std::string number = PadNumber(id.number);
  Screen& scr = p.screen;
  if (ProgramExists(c.store, number)) {
    scr.Cls();
    scr.PutText(10, 15, "PROGRAM NUMBER << " + number + " >> HAS ALREADY BEEN ASSIGNED.");
    scr.PutText(12, 14, "DO YOU WANT TO REPLACE PROGRAM ON DISK WITH NEW DATA ?");
    scr.PutText(14, 38, "(Y/N)");
    if (AskYesNo(p) == 'N') {
      scr.Cls();
      scr.PutText(12, 20, "CHANGE PROGRAM NUMBER OR USE ANOTHER DISK");
      p.Pause(c.refusedStorePauseMs);
      FullRedraw(p, s, c);
      return EditorStep::Keys;
    }
  }
  if (int err = WriteStored(p, s, c, number, id.name)) {
    ShowStoreError(p, c, err);
    FullRedraw(p, s, c);
    return EditorStep::Keys;
  }
  p.FlushKeys();
  s.modified = false;
  scr.Cls();
  return EditorStep::OutputMenu;
}

EditorStep LeaveEditor(Platform& p, EditSession& s, const EditorConfig& c) {
  ClearScreen(p, c);
  if (!s.modified) return EditorStep::MainMenu;
  Screen& scr = p.screen;
  scr.PutText(10, 36, "CAUTION !");
  scr.PutText(12, 20, "EDITED PROGRAM IN RAM MEMORY WILL BE LOST.");
  scr.PutText(14, 17, "DO YOU STILL WANT TO RETURN TO THE MENU?   (Y/N)");
  if (AskYesNo(p) == 'Y') {
    scr.Cls();
    return EditorStep::MainMenu;
  }
  FullRedraw(p, s, c);
  return EditorStep::Keys;
}

}  // namespace ncw
