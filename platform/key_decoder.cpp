#include "platform/key_decoder.h"

#include <algorithm>

#include "platform/screen.h"

namespace ncw {

// ---------------------------------------------------------------------------
// Alt + letter

uint8_t keys::AltLetterScan(char letter) {
  // PC scan codes of the letter keys.
  static constexpr uint8_t kScan[26] = {
      kAltA, kAltB, kAltC, kAltD, kAltE, kAltF, kAltG, kAltH, kAltI, kAltJ, kAltK, kAltL, kAltM,
      kAltN, kAltO, kAltP, kAltQ, kAltR, kAltS, kAltT, kAltU, kAltV, kAltW, kAltX, kAltY, kAltZ,
  };
  if (letter >= 'a' && letter <= 'z') return kScan[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return kScan[letter - 'A'];
  return 0;
}

// ---------------------------------------------------------------------------
// Scan codes

uint8_t FunctionScan(int n, int mod) {
  if (n <= 10) {
    switch (mod) {
      case kModNone: return static_cast<uint8_t>(keys::kF1 + n - 1);
      case kModShift: return static_cast<uint8_t>(keys::kShiftF1 + n - 1);
      case kModCtrl: return static_cast<uint8_t>(keys::kCtrlF1 + n - 1);
      case kModAlt: return static_cast<uint8_t>(keys::kAltF1 + n - 1);
    }
    return 0;
  }
  // F11/F12 of the enhanced keyboard.
  int k = n - 11;
  switch (mod) {
    case kModNone: return static_cast<uint8_t>(keys::kF11 + k);
    case kModShift: return static_cast<uint8_t>(keys::kShiftF11 + k);
    case kModCtrl: return static_cast<uint8_t>(keys::kCtrlF11 + k);
    case kModAlt: return static_cast<uint8_t>(keys::kAltF11 + k);
  }
  return 0;
}

namespace {

constexpr char kEscChar = '\x1b';

// Home, End, arrows, PgUp, PgDn with Ctrl have their own scan codes; with
// Shift or Alt they arrive as the plain key (as the BIOS reports Shift+arrow).
uint8_t NavScan(uint8_t plain, int mod) {
  if (mod != kModCtrl) return plain;
  switch (plain) {
    case keys::kLeft: return keys::kCtrlLeft;
    case keys::kRight: return keys::kCtrlRight;
    case keys::kHome: return keys::kCtrlHome;
    case keys::kEnd: return keys::kCtrlEnd;
    case keys::kPgUp: return keys::kCtrlPgUp;
    case keys::kPgDn: return keys::kCtrlPgDn;
    case keys::kUp: return keys::kCtrlUp;
    case keys::kDown: return keys::kCtrlDown;
    case keys::kInsert: return keys::kCtrlInsert;
    case keys::kDelete: return keys::kCtrlDelete;
  }
  return plain;
}

bool IsCsiParam(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool IsCsiIntermediate(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
bool IsCsiFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

// Bytes in a UTF-8 sequence that starts with b; 0 if b cannot start one.
int Utf8Length(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// What the bytes at the front of the held ones make: a key (complete), not
// yet anything (incomplete: more bytes may come), or nothing (drop: a
// sequence this decoder does not know, taken away whole). Where no more bytes
// will come (`timedOut`), a parser never answers incomplete: it takes the
// bytes as typed.
struct Parsed {
  enum Kind { kComplete, kIncomplete, kDrop };
  Kind kind;
  size_t length = 0;  // bytes taken
  Key key{};
};
constexpr Parsed Complete(Key key, size_t length) { return {Parsed::kComplete, length, key}; }
constexpr Parsed Incomplete() { return {Parsed::kIncomplete}; }
constexpr Parsed Drop(size_t length) { return {Parsed::kDrop, length}; }

unsigned char At(std::string_view held, size_t i) { return static_cast<unsigned char>(held[i]); }

// ESC and one byte: Alt + that key; for a byte without a PC code, the ESC
// key alone (the byte follows as itself).
Parsed ParseAlt(std::string_view held) {
  const char next = held[1];
  if (uint8_t scan = keys::AltLetterScan(next)) return Complete(Key::Ext(scan), 2);
  if (next >= '0' && next <= '9') return Complete(keys::AltDigit(next - '0'), 2);
  return Complete(keys::Esc(), 1);
}

// ESC [: a control sequence of parameters, intermediates and one final byte,
// or the linux console's ESC [ [ and one letter. Reached only for sequences
// the table does not hold: they are dropped whole.
Parsed ParseCsi(std::string_view held, bool timedOut) {
  size_t i = 2;
  if (i < held.size() && held[i] == '[') {
    if (i + 1 < held.size()) return Drop(i + 2);
  } else {
    while (i < held.size() && IsCsiParam(At(held, i))) ++i;
    while (i < held.size() && IsCsiIntermediate(At(held, i))) ++i;
    // A final byte ends it; anything else ends a malformed one before it.
    if (i < held.size()) return Drop(IsCsiFinal(At(held, i)) ? i + 1 : i);
  }
  // A partial sequence that never completed: its bytes as typed.
  return timedOut ? Complete(keys::Esc(), 1) : Incomplete();
}

// ESC O and one final byte: an SS3 key the table does not know, dropped.
// ESC O and anything else is Alt+O.
Parsed ParseSs3(std::string_view held, bool timedOut) {
  if (held.size() < 3) return timedOut ? ParseAlt(held) : Incomplete();
  return IsCsiFinal(At(held, 2)) ? Drop(3) : ParseAlt(held);
}

// A sequence that starts with ESC: CSI, SS3, Alt + a key, or the ESC key
// itself when nothing follows in time.
Parsed ParseEsc(std::string_view held, bool timedOut) {
  if (held.size() == 1) return timedOut ? Complete(keys::Esc(), 1) : Incomplete();
  if (held[1] == '[') return ParseCsi(held, timedOut);
  if (held[1] == 'O') return ParseSs3(held, timedOut);
  return ParseAlt(held);
}

// UTF-8 text, shown to the program as its CP437 character.
Parsed ParseUtf8(std::string_view held, bool timedOut) {
  const unsigned char b = At(held, 0);
  const int len = Utf8Length(b);
  // Not a UTF-8 lead byte: taken as Latin-1.
  if (len == 0) return Complete(Key::Char(UnicodeToCp437(b)), 1);
  int have = 1;
  while (have < len && have < static_cast<int>(held.size()) && (At(held, have) & 0xC0) == 0x80) ++have;
  if (have < len) {
    if (have == static_cast<int>(held.size()) && !timedOut) return Incomplete();
    // Broken sequence: the lead byte stands for itself.
    return Complete(Key::Char(UnicodeToCp437(b)), 1);
  }
  char32_t cp = b & (0x7F >> len);
  for (int i = 1; i < len; ++i) cp = (cp << 6) | (At(held, i) & 0x3F);
  return Complete(Key::Char(UnicodeToCp437(cp)), static_cast<size_t>(len));
}

// One ASCII byte other than ESC.
Parsed ParseAscii(unsigned char b) {
  // NUL (Ctrl-Space, Ctrl-@) is the PC's Ctrl-2: character 0 and its scan code.
  if (b == 0) return Complete(Key::Ext(keys::kCtrl2), 1);
  if (b == '\n') return Complete(keys::Enter(), 1);
  if (b == 0x7F) return Complete(Key::Char(keys::kBackspace), 1);
  return Complete(Key::Char(b), 1);
}

Parsed Parse(std::string_view held, bool timedOut) {
  const unsigned char b = At(held, 0);
  if (b == kEscChar) return ParseEsc(held, timedOut);
  if (b < 0x80) return ParseAscii(b);
  return ParseUtf8(held, timedOut);
}

}  // namespace

// ---------------------------------------------------------------------------
// KeyDecoder

KeyDecoder::KeyDecoder() {
  auto add = [this](std::string bytes, uint8_t scan) {
    if (scan != 0) table_.push_back({std::move(bytes), Key::Ext(scan)});
  };
  const std::string csi = "\x1b[", ss3 = "\x1bO";
  const int mods[] = {kModShift, kModAlt, kModCtrl};

  // Cursor keys and Home/End: CSI x, SS3 x, and CSI 1;m x with a modifier.
  struct Letter {
    char c;
    uint8_t scan;
  };
  const Letter nav[] = {{'A', keys::kUp},   {'B', keys::kDown}, {'C', keys::kRight},
                        {'D', keys::kLeft}, {'H', keys::kHome}, {'F', keys::kEnd}};
  for (const Letter& l : nav) {
    add(csi + l.c, l.scan);
    add(ss3 + l.c, l.scan);
    for (int m : mods) add(csi + "1;" + std::to_string(m) + l.c, NavScan(l.scan, m));
  }
  add(csi + 'E', keys::kKeypad5);
  add(ss3 + 'E', keys::kKeypad5);

  // VT220 editing keys: CSI n~ and CSI n;m~.
  struct Tilde {
    int n;
    uint8_t scan;
  };
  const Tilde tilde[] = {{1, keys::kHome}, {2, keys::kInsert}, {3, keys::kDelete}, {4, keys::kEnd},
                         {5, keys::kPgUp}, {6, keys::kPgDn},   {7, keys::kHome},   {8, keys::kEnd}};
  for (const Tilde& t : tilde) {
    add(csi + std::to_string(t.n) + '~', t.scan);
    for (int m : mods) add(csi + std::to_string(t.n) + ';' + std::to_string(m) + '~', NavScan(t.scan, m));
    // rxvt: '^' for Ctrl, '$' for Shift.
    add(csi + std::to_string(t.n) + '^', NavScan(t.scan, kModCtrl));
    add(csi + std::to_string(t.n) + '$', t.scan);
  }

  // F1-F4: SS3 P-S, CSI 11~-14~ (rxvt), CSI [A-[D (linux console), CSI 1;m P-S.
  for (int n = 1; n <= 4; ++n) {
    char c = static_cast<char>('P' + n - 1);
    add(ss3 + c, FunctionScan(n, kModNone));
    add(csi + '[' + static_cast<char>('A' + n - 1), FunctionScan(n, kModNone));
    for (int m : mods) add(csi + "1;" + std::to_string(m) + c, FunctionScan(n, m));
  }
  add(csi + "[E", FunctionScan(5, kModNone));  // linux console F5
  // F1-F12 as CSI n~, with modifiers.
  const int fnum[12] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (int n = 1; n <= 12; ++n) {
    std::string num = std::to_string(fnum[n - 1]);
    add(csi + num + '~', FunctionScan(n, kModNone));
    for (int m : mods) add(csi + num + ';' + std::to_string(m) + '~', FunctionScan(n, m));
    add(csi + num + '^', FunctionScan(n, kModCtrl));  // rxvt Ctrl
  }
  // rxvt Shift+arrows and Ctrl+arrows.
  add(csi + 'a', keys::kUp);
  add(csi + 'b', keys::kDown);
  add(csi + 'c', keys::kRight);
  add(csi + 'd', keys::kLeft);
  add(ss3 + 'a', keys::kCtrlUp);
  add(ss3 + 'b', keys::kCtrlDown);
  add(ss3 + 'c', keys::kCtrlRight);
  add(ss3 + 'd', keys::kCtrlLeft);

  add(csi + 'Z', keys::kShiftTab);
}

void KeyDecoder::AddSequence(std::string_view seq, Key key) {
  if (seq.empty()) return;
  for (Seq& s : table_) {
    if (s.bytes == seq) {
      s.key = key;  // the current terminal's own description wins
      return;
    }
  }
  table_.push_back({std::string(seq), key});
}

void KeyDecoder::Feed(std::string_view bytes, std::vector<Key>& out) {
  held_.append(bytes);
  Drain(out, false);
}

void KeyDecoder::Timeout(std::vector<Key>& out) { Drain(out, true); }

const KeyDecoder::Seq* KeyDecoder::LongestMatch(bool& longer) const {
  const Seq* match = nullptr;
  longer = false;
  for (const Seq& s : table_) {
    if (s.bytes[0] != held_[0]) continue;
    if (held_.size() >= s.bytes.size()) {
      if (held_.compare(0, s.bytes.size(), s.bytes) == 0 && (!match || s.bytes.size() > match->bytes.size()))
        match = &s;
    } else if (s.bytes.compare(0, held_.size(), held_) == 0) {
      longer = true;
    }
  }
  return match;
}

void KeyDecoder::Drain(std::vector<Key>& out, bool timedOut) {
  while (!held_.empty()) {
    // Table sequences first: the longest one the held bytes begin with,
    // unless a longer one may still be completing.
    bool longer = false;
    const Seq* match = LongestMatch(longer);
    if (longer && !timedOut) return;
    const Parsed p = match ? Complete(match->key, match->bytes.size()) : Parse(held_, timedOut);
    if (p.kind == Parsed::kIncomplete) return;
    if (p.kind == Parsed::kComplete) out.push_back(p.key);
    held_.erase(0, p.length);
  }
}

// ---------------------------------------------------------------------------
// EscapeTiming

void EscapeTiming::Feed(std::string_view bytes, std::vector<Key>& out) {
  if (bytes.empty()) return;
  lastByteMs_ = clock_.Millis();
  decoder_.Feed(bytes, out);
}

bool EscapeTiming::Release(std::vector<Key>& out) {
  if (MsLeft() != 0) return false;
  decoder_.Timeout(out);
  return true;
}

int64_t EscapeTiming::MsLeft() const {
  if (!decoder_.Holding()) return -1;
  return std::max<int64_t>(0, lastByteMs_ + waitMs_ - clock_.Millis());
}

void EscapeTiming::Forget() {
  std::vector<Key> dropped;
  decoder_.Timeout(dropped);
}

}  // namespace ncw
