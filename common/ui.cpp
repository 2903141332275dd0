/*
 * Runs the operator dialogue on the shared screen: signals, key waits, line entry, a disk listing
 * that ends in a question, and a notice during a lock wait. The screen and its cursor belong to
 * the Platform passed in, so line entry starts from the cursor it finds and the lock notice puts
 * the cursor back. KeyboardLockWait alone keeps state between calls: Wait may cover the bottom row
 * and Ended restores it, while the constructor and destructor swap the waiter installed in Dos.
 */
#include "common/ui.h"

#include <cmath>
#include <tuple>
#include <vector>

#include "common/text.h"

namespace ncw {

// The flush comes first so that a key struck before the message appeared cannot dismiss it.
Key WaitKey(Platform& p) {
  p.FlushKeys();
  return p.ReadKey();
}

void ErrorPause(Platform& p) {
  p.Sound(kErrorToneHz, kErrorToneMs);
  p.Pause(500);
}

void ShowProgramTooLarge(Platform& p) {
  p.screen.Cls();
  p.screen.PutText(10, 32, "PROGRAM TOO LARGE");
  ErrorPause(p);
}

void Beep(Platform& p) { p.Sound(kBeepHz, kBeepMs); }

char AskYesNo(Platform& p) {
  p.FlushKeys();
  for (;;) {
    Key k = p.ReadKey();
    if (k.Is('Y') || k.Is('y')) return 'Y';
    if (k.Is('N') || k.Is('n')) return 'N';
  }
}

std::string LineInput(Platform& p, std::string_view prompt, size_t maxLen) {
  Screen& s = p.screen;
  s.Print(prompt);
  // Taken after the prompt is printed, so col is where the first typed character goes. From here
  // on, col + text.size() is the column of the next one, which keeps text and screen in step.
  int row = s.CursorRow(), col = s.CursorCol();
  std::string text;
  bool cursorWas = s.CursorVisible();
  for (;;) {
    s.Locate(row, col + static_cast<int>(text.size()));
    s.ShowCursor(true);
    Key k = p.ReadKey();
    if (k.IsExt()) continue;
    if (k.ch == 13) break;
    if (k.ch == 8) {
      if (!text.empty()) {
        text.pop_back();
        // The size has already dropped by one, so this is the removed character's column: with col
        // 10 and "ABC", the blank lands on column 12.
        s.PutText(row, col + static_cast<int>(text.size()), " ");
      }
      continue;
    }
    if (k.ch == 27) {
      // The blanks must go out before the clear, because their number comes from text.
      s.PutText(row, col, Spaces(static_cast<int>(text.size())).c_str());
      text.clear();
      continue;
    }
    if (k.ch < 32) continue;
    // Stops at maxLen or at the last screen column, whichever comes first, so input stays on one
    // row. Enter, Backspace and ESC are handled above and still work on a full line.
    if (text.size() >= maxLen || col + static_cast<int>(text.size()) > kCols) {
      Beep(p);
      continue;
    }
    s.PutText(row, col + static_cast<int>(text.size()), std::string(1, static_cast<char>(k.ch)));
    text += static_cast<char>(k.ch);
  }
  s.ShowCursor(cursorWas);
  s.Locate(row, col + static_cast<int>(text.size()));
  return text;
}

std::string LineInputAt(Platform& p, int row, int col, std::string_view prompt, size_t maxLen) {
  p.screen.Locate(row, col);
  return LineInput(p, prompt, maxLen);
}

// Does not clear the screen itself; the caller does that first. NumText supplies the blank after
// "#", so error 75 shows as "I/O ERROR # 75".
void ShowIoError(Platform& p, int error, bool toProgram) {
  p.screen.PutText(10, 33, "I/O ERROR #" + NumText(error));
  p.screen.PutText(12, 26, toProgram ? "PRESS ANY KEY TO RETURN TO PROGRAM" : "PRESS ANY KEY TO RETURN TO MENU");
  ErrorPause(p);
  WaitKey(p);
}

// The cast drops the half of an odd length: 17 gives 31.5 and so column 31. A length above 78
// gives a column below 1.
int CentreColumn(size_t length) { return static_cast<int>(40 - static_cast<double>(length) / 2); }

// Keeps what SetLockWaiter returned so the destructor can put it back; nested waits must therefore
// end in reverse order. Without a dos nothing is installed.
KeyboardLockWait::KeyboardLockWait(Platform& p) : p_(p), before_(p.dos ? p.dos->SetLockWaiter(this) : nullptr) {}

KeyboardLockWait::~KeyboardLockWait() {
  if (p_.dos) p_.dos->SetLockWaiter(before_);
}

// Returns false to give up and true to go on waiting. The shown_ test lets the row be saved once
// per wait; a second save would store the notice itself as the old contents.
bool KeyboardLockWait::Wait(int64_t waitedMs) {
  Screen& s = p_.screen;
  if (!shown_ && waitedMs >= kDiskBusyNoticeMs) {
    saved_.clear();
    for (int col = 1; col <= 80; ++col) saved_.push_back(s.At(kDiskBusyRow, col));
    const int row = s.CursorRow(), col = s.CursorCol();
    s.PutText(kDiskBusyRow, CentreColumn(kDiskBusyText.size()), kDiskBusyText, kNormalAttr);
    s.Locate(row, col);
    shown_ = true;
    p_.Present();
  }
  // Pending keys are read one by one and dropped until ESC turns up; keys typed after that ESC
  // stay unread.
  if (p_.WaitForInput(nullptr, Dos::kLockStepMs))
    while (const std::optional<Key> k = p_.Inkey())
      if (*k == keys::Esc()) return false;
  return true;
}

// Without a shown notice saved_ may be empty, so the early return also guards the indexing below.
// Clearing shown_ lets the same object serve another wait.
void KeyboardLockWait::Ended() {
  if (!shown_) return;
  Screen& s = p_.screen;
  const int row = s.CursorRow(), col = s.CursorCol();
  for (int c = 1; c <= 80; ++c)
    s.PutText(kDiskBusyRow, c, std::string(1, static_cast<char>(saved_[c - 1].ch)), saved_[c - 1].attr);
  s.Locate(row, col);
  shown_ = false;
  p_.Present();
}

}  // namespace ncw

namespace ncw {

namespace {

// One name of the listing in the form of the PC's own: the name padded to
// eight, then the point and the extension padded to three.
std::string ListingName(const std::string& name, bool dir) {
  std::string base = name, ext;
  size_t dot = name.find('.');
  // A name that begins with its point, such as "..", stays whole as the base. "PART.NC" becomes
  // "PART    .NC ", 12 characters, and "<DIR>" makes 17, which still fits the 18 column cell.
  if (dot != std::string::npos && dot > 0) {
    base = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
  std::string out = PadRight(base, 8) + (ext.empty() ? " " : ".") + PadRight(ext, 3);
  if (dir) out += "<DIR>";
  return out;
}

// The drive a listing pattern names ("B:*.*"), else the current drive.
char PatternDrive(const Dos& dos, std::string_view pattern) {
  if (pattern.size() >= 2 && pattern[1] == ':') {
    char c = pattern[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return c;
  }
  return dos.CurrentDrive();
}

}  // namespace

char FileListingDriveQuestion(Platform& p, std::string_view pattern, std::string_view heading,
                              std::string_view driveText) {
  Screen& s = p.screen;
  s.Cls();
  std::vector<std::string> files, dirs;
  int err = p.dos->List(pattern, files);
  if (!err) std::ignore = p.dos->ListDirs(pattern, dirs);  // directories that cannot be listed show as none
  if (err || (files.empty() && dirs.empty())) {
    s.Locate(s.CursorRow(), 35);
    s.PrintLine("DISK EMPTY");
  } else {
    if (!heading.empty()) s.PrintLine(std::string(heading));
    std::vector<std::string> entries;
    for (const auto& d : dirs) entries.push_back(ListingName(d, true));
    for (const auto& f : files) entries.push_back(ListingName(f, false));
    // Names in columns of 18, four to a row.
    constexpr size_t kWidth = 18;
    std::string line;
    for (const auto& e : entries) {
      std::string cell = PadRight(e, kWidth);
      // Four cells make 72 characters and a fifth would make 90, so the row is printed at four.
      // The last row is printed after the loop.
      if (line.size() + cell.size() > 78) {
        s.PrintLine(line);
        line.clear();
      }
      line += cell;
    }
    if (!line.empty()) s.PrintLine(line);
    s.PrintLine(NumText(static_cast<double>(p.dos->FreeBytes(PatternDrive(*p.dos, pattern)))) + " Bytes free");
  }
  s.PrintLine();
  std::string now = "DRIVE IS NOW: " + std::string(driveText);
  // Rounds to the nearest column, halves upward: 16 characters give floor(31.5) = 31, where
  // CentreColumn would give 32, so the two are not interchangeable.
  s.Locate(s.CursorRow(), static_cast<int>(std::floor(39 - static_cast<double>(now.size()) / 2 + 0.5)));
  s.PrintLine(now);
  s.PrintLine();
  s.Locate(s.CursorRow(), 29);
  s.PrintLine("CHANGE DRIVE ?  (Y/N)");
  return AskYesNo(p);
}

}  // namespace ncw
