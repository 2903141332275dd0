// The machine data program: start screen, erase, the question loop, the
// completion menu and the start of the programming system.
#include "apps/rigtable/rigtable.h"

#include "common/text.h"
#include "common/ui.h"
#include "platform/errors.h"

namespace ncw {
namespace {

constexpr int kNameLength = 4;

// The machine file listing: names in columns of 13 characters, six to a row,
// from row 5 down to row 9, then on from row 18 below the menu.
constexpr int kListWidth = 13;
// Six columns of 13 make 78 characters, which fits the 80 columns of the screen.
constexpr int kListPerRow = 6;

// RunRigtable acts on both enums. Review is dealt with inside EditMachine, while Restart leads
// back to the start screen.
enum class StartChoice { Edit, Erase, MainProgram, Exit };
enum class Completion { Review, MainProgram, Exit, Restart };

void ListMachineNames(Screen& s, const std::vector<std::string>& names) {
  int row = 5;
  for (size_t i = 0; i < names.size(); i += kListPerRow) {
    // Rows 10 to 16 belong to the menu. Rows 5 to 9 hold 30 names and rows 18 to 24 another 42, so
    // names after the 72nd are left out of the listing.
    if (row == 10) row = 18;
    if (row > 24) break;
    std::string line;
    for (size_t j = i; j < names.size() && j < i + kListPerRow; ++j) line += PadRight(names[j], kListWidth);
    s.PutText(row++, 1, line.substr(0, kCols));
  }
}

// Blanks over columns 23 to 57 cover the digits and the longest menu text, which ends in column
// 55, and leave the file names above and below in place.
void MenuRowsClear(Screen& s) {
  for (int row : {10, 12, 14, 16}) s.PutText(row, 23, Spaces(35));
}

// A machine name is exactly four characters, taken literally as part of the
// file name.
bool ValidMachineName(const std::string& name) { return name.size() == kNameLength && PlainMachineName(name); }

StartChoice StartScreen(Platform& p) {
  Screen& s = p.screen;
  s.Color(7, 0);
  s.Cls();
  s.ShowKeyLabels(false);
  s.ShowCursor(false);
  p.keyboardFlags |= Platform::kCapsLockBit;
  s.PutText(1, 21, "MACHINE DATA FILE PROGRAM `RIGTABLE.EXE'");
  // The directory is read each time the screen is shown, so a file just stored or erased is
  // reflected in the list.
  std::vector<std::string> names = ListMachineFiles(*p.dos);
  ListMachineNames(s, names);
  if (names.empty())
    s.PutText(3, 28, "NO MACHINE FILES ON DISK");
  else
    s.PutText(3, 17, "THE FOLLOWING MACHINE FILES ARE ON THIS DISK:");
  s.PutText(10, 23, "1");
  s.PutText(10, 30, "ENTER OR EDIT MACHINE FILE");
  s.PutText(12, 23, "2");
  s.PutText(12, 30, "ERASE OLD MACHINE FILE");
  s.PutText(14, 23, "3");
  s.PutText(14, 30, "RETURN TO KELM MAIN MENU");
  s.PutText(16, 23, "4");
  s.PutText(16, 30, "EXIT & RETURN TO DOS");
  // Keys typed ahead are dropped, so that one left over from an earlier screen is not taken as a
  // choice.
  p.FlushKeys();
  for (;;) {
    Key k = p.ReadKey();
    if (k.Is('1')) return StartChoice::Edit;
    if (k.Is('2')) return StartChoice::Erase;
    if (k.Is('3')) return StartChoice::MainProgram;
    if (k.Is('4')) return StartChoice::Exit;
  }
}

void EraseScreen(Platform& p) {
  Screen& s = p.screen;
  std::string name;
  for (;;) {
    MenuRowsClear(s);
    s.PutText(10, 25, "ENTER 4-DIGIT NAME OF FILE  ");
    p.FlushKeys();
    name = LineInput(p, {}, 26);
    if (ValidMachineName(name)) break;
    // The prompt fills columns 25 to 52, so the wrong reply starts in column 53 and is wiped from
    // there.
    s.PutText(10, 53, Spaces(26));
  }
  s.ShowCursor(false);
  s.PutText(12, 28, "READY TO ERASE  `MDF-" + name + "'");
  s.PutText(14, 30, "ARE YOU SURE ?  (Y/N)");
  Key k = WaitKey(p);
  // Any key but Y leaves the file alone and goes back to the start screen.
  if (!k.Is('Y') && !k.Is('y')) return;
  if (EraseMachineFile(*p.dos, name) != kOk) {
    s.Cls();
    s.PutText(10, 28, "FILE  MDF-" + name + "  NOT FOUND");
    Tone(p);
    // The pause keeps the message readable, since the start screen clears it right after the
    // return.
    CountPause(p, 3000);
  }
}

void ShowNameTexts(Screen& s) {
  s.PutText(10, 15, "ENTER A FOUR CHARACTER NAME (letters or numbers) WHICH");
  s.PutText(12, 15, "WILL IDENTIFY A SPECIFIC MACHINE-CONTROL COMBINATION.");
  s.PutText(14, 15, "IF FILE AREADY EXISTS IT WILL BE RECALLED FOR EDITING");
}

std::string AskMachineName(Platform& p) {
  Screen& s = p.screen;
  MenuRowsClear(s);
  ShowNameTexts(s);
  for (;;) {
    p.FlushKeys();
    // The 40 blanks that clear a wrong reply cover the prompt and 38 characters.
    std::string name = LineInputAt(p, 20, 37, "? ", 38);
    if (ValidMachineName(name)) return name;
    s.PutText(20, 37, Spaces(40));
    // The texts are drawn again before the next try, so the instructions are whole whatever the
    // reply did to the screen.
    ShowNameTexts(s);
  }
}

void ShowQuestion(Screen& s, RigtableSession& session) {
  int item = session.item;
  // Item 27 asks for group 1, so the count restarts at 2 here on every pass. Item 28 then shows
  // group 2 and item 41 group 15. This holds only while items 27 to 41 are shown in order, once
  // each, and none of them is skipped.
  if (item == 27) session.groupNumber = 2;
  if (item >= 28 && item <= 41) {
    s.PutText(10, 15, GroupQuestion(session.groupNumber));
    ++session.groupNumber;
    return;
  }
  for (const auto& line : QuestionScreen(item)) s.PutText(line.row, line.col, line.text);
}

void StoreMachine(Platform& p, RigtableSession& session) {
  Screen& s = p.screen;
  s.Cls();
  // The legacy flag is cleared only after a successful write, so a second try after an error
  // passes the same value. The answers stay in the session meanwhile.
  int err = WriteMachineFile(*p.dos, session.machineName, session.data, session.fromLegacy);
  if (err == kOk) {
    // The file now stands in its current form.
    session.fromLegacy = false;
    return;
  }
  s.Cls();
  s.PutText(10, 17, "DISK DRIVE ERROR. IS CORRECT DISK INSTALLED ?");
  Tone(p);
  CountPause(p, 7000);
}

Completion CompletionMenu(Platform& p, RigtableSession& session) {
  Screen& s = p.screen;
  for (;;) {
    s.Cls();
    s.ShowCursor(false);
    s.PutText(5, 30, "DATA ENTRY COMPLETED");
    s.PutText(10, 23, "R");
    s.PutText(10, 28, "REVIEW DATA FROM BEGINNING");
    s.PutText(12, 23, "W");
    s.PutText(12, 28, "WRITE (STORE) DATA FILE ON DISK");
    s.PutText(14, 23, "D");
    s.PutText(14, 28, "DONE - RETURN TO KELM MAIN MENU");
    s.PutText(16, 23, "X");
    s.PutText(16, 28, "EXIT & RETURN TO DOS");
    s.PutText(18, 22, "ESC");
    s.PutText(18, 28, "CLEAR & RESTART `RIGTABLE.EXE'");
    p.FlushKeys();
    // Only W stays in the menu. The flag ends the key loop, whether or not the write succeeded, so
    // that the outer loop draws the menu again over what StoreMachine left.
    bool stored = false;
    while (!stored) {
      Key k = p.ReadKey();
      if (k.Is('R') || k.Is('r')) {
        s.Cls();
        return Completion::Review;
      }
      if (k.Is('W') || k.Is('w')) {
        StoreMachine(p, session);
        stored = true;  // the menu is shown again
      } else if (k.Is('D') || k.Is('d')) {
        return Completion::MainProgram;
      } else if (k.Is('X') || k.Is('x')) {
        return Completion::Exit;
      } else if (k.Is(keys::kEsc)) {
        s.Cls();
        return Completion::Restart;
      }
    }
  }
}

// Enter or edit one machine: the questions, then the completion menu, again
// from the first question for each review.
Completion EditMachine(Platform& p) {
  // The session lives only in this function. Answers not written with W are gone once it returns,
  // but they survive a review.
  RigtableSession session;
  session.machineName = AskMachineName(p);
  session.data = ReadMachineFile(*p.dos, session.machineName, &session.fromLegacy);
  for (;;) {
    if (!QuestionLoop(p, session)) return Completion::MainProgram;
    Completion c = CompletionMenu(p, session);
    if (c != Completion::Review) return c;
  }
}

}  // namespace

std::string CleanReply(std::string_view reply) {
  std::string out;
  for (char c : reply) {
    // Capitals come first because the test below accepts only A to Z: "bcj, qvy" becomes "BCJQVY".
    // The characters / and % are kept because QuestionLoop gives them a meaning.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bool keep = c == '.' || c == '/' || c == '%' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    if (keep) out += c;
  }
  return out;
}

void Tone(Platform& p) { ErrorPause(p); }

// Half the count plus 500 gives 2000 for a count of 3000 and 4000 for 7000.
void CountPause(Platform& p, int count) {
  // A counted loop of the old machines: 3000 counts came to about 2 s, 7000 to about 4 s.
  p.Pause(500 + count / 2);
}

bool QuestionLoop(Platform& p, RigtableSession& session) {
  Screen& s = p.screen;
  for (session.item = 1; session.item <= kMachineItems; ++session.item) {
    s.Cls();
    s.ShowCursor(false);
    s.PutText(1, 32, "MACHINE FILE : " + session.machineName);
    s.PutText(3, 24, "PRESS [ENTER] AFTER EACH SELECTION");
    s.PutText(5, 23, "PRESS  % + [ENTER] TO RETURN TO KELM");
    // The test comes after earlier answers of this pass are stored, so it sees them. The heading
    // already drawn is cleared by the next turn or after the loop.
    if (SkipQuestion(session.item, session.data)) continue;
    ShowQuestion(s, session);
    // A reference into the session's data, so the assignment at the end of the loop body is what
    // stores the answer.
    std::string& item = session.data.Item(session.item);
    if (!item.empty()) {
      s.PutText(20, 20, "OLD DATA: " + item);
      s.PutText(24, 25, "PRESS [ENTER] TO RETAIN OLD DATA");
    }
    p.FlushKeys();
    std::string reply = LineInputAt(p, 22, 20, "? ");
    // With old data 150, a bare [ENTER] keeps 150, a reply of 200 replaces it and a single /
    // empties the item. Kept data goes through the same cleaning as a new reply.
    std::string value = CleanReply(reply.empty() ? item : reply);
    if (value == "/") value.clear();
    if (value == "%") return false;  // leave for the programming system; nothing is stored
    item = value;
  }
  s.Cls();
  return true;
}

void StartMainProgram(Platform& p) {
  Screen& s = p.screen;
  for (;;) {
    // The second name is tried only if the first does not start. The pointer is tested first
    // because a platform may have no launcher.
    if (p.launcher && (p.launcher->Exec("kelm") || p.launcher->Exec("kelmp"))) return;
    s.Cls();
    s.ShowCursor(false);
    s.PutText(10, 24, "INSERT DISK WITH `KELM.EXE' FILE");
    Tone(p);
    s.PutText(12, 28, "PRESS ANY KEY WHEN READY");
    WaitKey(p);
  }
}

int RunRigtable(Platform& p) {
  for (;;) {
    switch (StartScreen(p)) {
      case StartChoice::Edit:
        switch (EditMachine(p)) {
          case Completion::MainProgram: StartMainProgram(p); return 0;
          case Completion::Exit: return 0;
          case Completion::Restart:
          // EditMachine handles Review itself, so in practice only Restart gets here. This break
          // leaves the inner switch, the next one the outer, and the loop shows the start screen
          // again.
          case Completion::Review: break;
        }
        break;
      case StartChoice::Erase: EraseScreen(p); break;
      case StartChoice::MainProgram: StartMainProgram(p); return 0;
      case StartChoice::Exit: return 0;
    }
  }
}

}  // namespace ncw
