/*
 * Turns a text or a key into a name of letters, digits and underscores. The two text functions
 * walk their input once and append to one string; Separate puts the underscores between words and
 * Finished trims the end and names an empty result. Together they keep one rule: no underscore in
 * front, none doubled, none at the end. Keys take their own path, by character code or by scan
 * code.
 */
#include "support/case_names.h"

#include <cstdio>
#include <utility>

namespace ncw::test {
namespace {

bool IsLetterOrDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// ASCII's names of the control characters, 9 as "Tab".
constexpr const char* kControlNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "Tab", "LF",
                                           "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                           "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// Ends the word before, if any.
void Separate(std::string& out) {
  // Looking at the last character makes a run of separators count once: "a, b" gives "a_b".
  if (!out.empty() && out.back() != '_') out += '_';
}

std::string Finished(std::string out) {
  // One pop is enough, since underscores are not doubled while the name is built.
  if (!out.empty() && out.back() == '_') out.pop_back();
  return out.empty() ? "Empty" : out;
}

// Null means the character has no word of its own, and the caller goes on to its other cases.
const char* SpelledOut(char c) {
  switch (c) {
    case '-': return "Minus";
    case '+': return "Plus";
    case '.': return "Dot";
    case '%': return "Percent";
    case '/': return "Slash";
    default: return nullptr;
  }
}

}  // namespace

std::string WordsName(std::string_view words) {
  std::string out;
  for (char c : words) {
    if (IsLetterOrDigit(static_cast<unsigned char>(c)))
      out += c;
    else
      Separate(out);
  }
  return Finished(out);
}

std::string TextName(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because where char is signed a byte such as 0xDC would be negative, pass the test
    // for c < 32 and index the table before its start.
    const auto c = static_cast<unsigned char>(text[i]);
    if (IsLetterOrDigit(c)) {
      out += static_cast<char>(c);
    } else if (const char* spelled = SpelledOut(text[i])) {
      out += spelled;
    } else if (c < 32 || c >= 127) {
      Separate(out);
      // Skips the LF as well, so "A\r\nB" gives "A_CRLF_B"; a CR alone is named from the table.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        out += "CRLF";
        ++i;
      } else if (c < 32) {
        out += kControlNames[c];
      } else if (c == 127) {
        out += "DEL";
      } else {
        // Room for "x", two hex digits and the closing zero.
        char hex[4];
        std::snprintf(hex, sizeof hex, "x%02X", c);
        out += hex;
      }
      // Closes the word at once, so a letter after it starts a new one. A second control character
      // adds no further underscore: two CRs give "CR_CR".
      out += '_';
    } else {
      Separate(out);
    }
  }
  return Finished(out);
}

std::string KeyName(Key key) {
  if (!key.IsExt()) {
    const unsigned char c = key.ch;
    if (IsLetterOrDigit(c)) return std::string(1, static_cast<char>(c));
    switch (c) {
      case keys::kEnter: return "Enter";
      case keys::kEsc: return "Esc";
      case keys::kBackspace: return "Backspace";
      case keys::kTab: return "Tab";
      default: break;
    }
    // Has to come after the switch, which takes the control characters with names of their own.
    // Code 3 gives 'A' + 2, "CtrlC".
    if (c >= 1 && c <= 26) return "Ctrl" + std::string(1, static_cast<char>('A' + c - 1));
    return "Char" + std::to_string(c);
  }
  const uint8_t s = key.scan;
  if (s >= keys::kF1 && s <= keys::kF10) return "F" + std::to_string(s - keys::kF1 + 1);
  // The remainder turns the tenth key of the row into 0: 10 % 10 gives "Alt0".
  if (s >= keys::kAlt1 && s <= keys::kAlt0) return "Alt" + std::to_string((s - keys::kAlt1 + 1) % 10);
  static constexpr std::pair<uint8_t, const char*> kNamed[] = {{keys::kShiftTab, "ShiftTab"}, {keys::kHome, "Home"},
                                                               {keys::kEnd, "End"},           {keys::kPgUp, "PgUp"},
                                                               {keys::kPgDn, "PgDn"},         {keys::kUp, "Up"},
                                                               {keys::kDown, "Down"},         {keys::kLeft, "Left"},
                                                               {keys::kRight, "Right"},       {keys::kInsert, "Insert"},
                                                               {keys::kDelete, "Delete"}};
  for (const auto& [scan, name] : kNamed)
    if (scan == s) return name;
  return "Scan" + std::to_string(s);
}

}  // namespace ncw::test
