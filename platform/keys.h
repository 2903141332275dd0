// Keys as the PC BIOS delivers them: one character, or character 0 followed by
// a scan code for an extended key.
#pragma once

#include <cstdint>
#include <string>

namespace ncw {

struct Key {
  uint8_t ch = 0;
  uint8_t scan = 0;

  static constexpr Key Char(uint8_t c) { return Key{c, 0}; }
  static constexpr Key Ext(uint8_t s) { return Key{0, s}; }
  constexpr bool IsExt() const { return ch == 0; }
  constexpr bool Is(uint8_t c) const { return ch == c && c != 0; }
  constexpr bool IsScan(uint8_t s) const { return ch == 0 && scan == s; }
  bool operator==(const Key&) const = default;
  // The key as the programs' key text: one character, or two for an extended key.
  std::string Text() const {
    return IsExt() ? std::string{'\0', static_cast<char>(scan)} : std::string(1, static_cast<char>(ch));
  }
};

namespace keys {
constexpr uint8_t kEnter = 13, kEsc = 27, kBackspace = 8, kTab = 9;
// Scan codes of extended keys.
constexpr uint8_t kCtrl2 = 3;  // NUL: Ctrl-2, Ctrl-Space, Ctrl-@
constexpr uint8_t kShiftTab = 15;
constexpr uint8_t kAltQ = 16, kAltW = 17, kAltE = 18, kAltR = 19, kAltT = 20, kAltY = 21, kAltU = 22, kAltI = 23,
                  kAltO = 24, kAltP = 25;
constexpr uint8_t kAltA = 30, kAltS = 31, kAltD = 32, kAltF = 33, kAltG = 34, kAltH = 35, kAltJ = 36, kAltK = 37,
                  kAltL = 38;
constexpr uint8_t kAltZ = 44, kAltX = 45, kAltC = 46, kAltV = 47, kAltB = 48, kAltN = 49, kAltM = 50;
constexpr uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64, kF7 = 65, kF8 = 66, kF9 = 67, kF10 = 68;
constexpr uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80, kPgDn = 81,
                  kInsert = 82, kDelete = 83;
constexpr uint8_t kKeypad5 = 76;  // the centre key of the keypad
constexpr uint8_t kShiftF1 = 84;  // Shift-F1..Shift-F10: 84-93
constexpr uint8_t kCtrlF1 = 94;   // Ctrl-F1..Ctrl-F10: 94-103
constexpr uint8_t kAltF1 = 104;   // Alt-F1..Alt-F10: 104-113 (Alt-F9 112)
constexpr uint8_t kCtrlLeft = 115, kCtrlRight = 116, kCtrlEnd = 117, kCtrlPgDn = 118, kCtrlHome = 119;
constexpr uint8_t kAlt1 = 120;  // Alt-1..Alt-9, Alt-0: 120-129
constexpr uint8_t kAlt3 = 122, kAlt4 = 123, kAlt5 = 124, kAlt6 = 125, kAlt7 = 126;
constexpr uint8_t kAlt0 = 129;
constexpr uint8_t kCtrlPgUp = 132;
// The enhanced keyboard's own keys.
constexpr uint8_t kF11 = 133, kF12 = 134, kShiftF11 = 135, kShiftF12 = 136, kCtrlF11 = 137, kCtrlF12 = 138,
                  kAltF11 = 139, kAltF12 = 140;
constexpr uint8_t kCtrlUp = 141, kCtrlDown = 145, kCtrlInsert = 146, kCtrlDelete = 147;

constexpr Key F(int n) { return Key::Ext(static_cast<uint8_t>(kF1 + n - 1)); }
constexpr Key ShiftF(int n) { return Key::Ext(static_cast<uint8_t>(kShiftF1 + n - 1)); }
constexpr Key AltDigit(int d) { return Key::Ext(static_cast<uint8_t>(d == 0 ? kAlt0 : kAlt1 + d - 1)); }
constexpr Key Enter() { return Key::Char(kEnter); }
constexpr Key Esc() { return Key::Char(kEsc); }
// Scan code of Alt + a letter (either case); 0 for other characters.
uint8_t AltLetterScan(char letter);
}  // namespace keys

// Where keys come from: the terminal, or a test's script.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Waits up to timeoutMs (0: do not wait; negative: wait as long as it takes)
  // for the next key. Returns false when none came. Waits sleep.
  virtual bool Next(Key& key, int timeoutMs) = 0;
  // The same, but the wait also ends (false) when descriptor `fd` polls
  // readable; fd -1 waits for keys alone.
  virtual bool NextOrInput(Key& key, int timeoutMs, int fd) { return Next(key, timeoutMs); }
  // Drops whatever has been typed and is waiting now.
  virtual void Discard() {}
};

}  // namespace ncw
