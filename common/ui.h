// Screen routines shared by every program: key waits, the attention signals,
// questions and line input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/platform.h"

namespace ncw {

// Text colours of a program: text in fg on bg; bright = fg + 8, blinking =
// fg + 16, bright blinking = fg + 24; reverse = bg on fg.
struct Palette {
  int fg = 7;
  int bg = 0;
  uint8_t Normal() const { return MakeAttr(fg, bg); }
  uint8_t Bright() const { return MakeAttr(fg + 8, bg); }
  uint8_t Blink() const { return MakeAttr(fg + 16, bg); }
  uint8_t BrightBlink() const { return MakeAttr(fg + 24, bg); }
  uint8_t Reverse() const { return MakeAttr(bg, fg); }
};

// Discards all pending keystrokes, then waits for one key.
Key WaitKey(Platform& p);

// The attention signal after every error message: the note G of octave 1
// (about 98 Hz) for half a second, then half a second of silence.
void ErrorPause(Platform& p);
// "PROGRAM TOO LARGE" alone on the cleared screen (row 10, column 32), then
// the error pause: a program the editor cannot hold, or a file with a line
// too long for any program, in every reader of program files that has it.
void ShowProgramTooLarge(Platform& p);
constexpr int kErrorToneHz = 98;
constexpr int kErrorToneMs = 500;

// The beep for refused keystrokes and overflows: 800 Hz, a quarter second.
void Beep(Platform& p);
constexpr int kBeepHz = 800;
constexpr int kBeepMs = 250;

// Discards pending keys, then waits until Y, y, N or n; returns 'Y' or 'N'.
char AskYesNo(Platform& p);

// Reads a line of text at the cursor (after printing `prompt` there), echoing
// what is typed in the current attribute. Backspace removes the last character,
// ESC clears the line, Enter ends it. At most maxLen characters are taken;
// further characters beep.
std::string LineInput(Platform& p, std::string_view prompt = {}, size_t maxLen = 254);
std::string LineInputAt(Platform& p, int row, int col, std::string_view prompt = {}, size_t maxLen = 254);

// The I/O error screen on a cleared screen: "I/O ERROR #" and the error
// number at row 10, column 33, then "PRESS ANY KEY TO RETURN TO PROGRAM" (or
// "... TO MENU") at row 12, column 26, the attention signal and a key.
void ShowIoError(Platform& p, int error, bool toProgram);

// The file display of a data drive: clears the screen, lists the files and
// directories matching the pattern in the platform's listing form (names in
// columns, then the free space of the drive), preceded by `heading` when it is
// not empty; "DISK EMPTY" at column 35 when the listing fails or finds
// nothing. Then an empty line, "DRIVE IS NOW: " + driveText centred on column
// 39, an empty line and "CHANGE DRIVE ?  (Y/N)" at column 29; returns the
// answer ('Y' or 'N').
char FileListingDriveQuestion(Platform& p, std::string_view pattern, std::string_view heading,
                              std::string_view driveText);

// The centred column of the DNC host: integer part of (40 - length / 2).
int CentreColumn(size_t length);

// The wait of an operator's program while another station holds the data
// directory's lock (Dos::LockWaiter): after kDiskBusyNoticeMs the bottom row
// says so (what stood there comes back when the wait ends), and ESC gives up,
// which refuses the store or erase as another station's unfinished work does
// (75). Other keys typed meanwhile are dropped. Installed with
// Dos::SetLockWaiter for as long as it lives.
inline constexpr std::string_view kDiskBusyText = "DISK BUSY WITH ANOTHER STATION -- ESC TO GIVE UP";
inline constexpr int kDiskBusyRow = 25;
inline constexpr int64_t kDiskBusyNoticeMs = 1000;
class KeyboardLockWait : public Dos::LockWaiter {
 public:
  explicit KeyboardLockWait(Platform& p);
  ~KeyboardLockWait() override;
  KeyboardLockWait(const KeyboardLockWait&) = delete;
  KeyboardLockWait& operator=(const KeyboardLockWait&) = delete;
  bool Wait(int64_t waitedMs) override;
  void Ended() override;

 private:
  Platform& p_;
  Dos::LockWaiter* before_;
  bool shown_ = false;
  std::vector<Cell> saved_;
};

}  // namespace ncw
