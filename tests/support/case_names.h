// Names for the cases of parameterised tests, made from what a case holds.
// GoogleTest takes letters, digits and underscores only; a table whose names
// come out twice fails as it starts, so a new case that needs more than its
// text says gets the rest from its other fields.
#pragma once

#include <string>
#include <string_view>

#include "platform/keys.h"

namespace ncw::test {

// Words of a description: letters and digits as they are, every run of other
// characters one underscore, none at either end ("read-only CONTENTS" gives
// "read_only_CONTENTS"). "Empty" when nothing is left.
std::string WordsName(std::string_view words);

// A text whose every character counts, such as a block or the bytes of a
// file: as WordsName, but a sign, a point, % and / are spelled out ("X-1.5"
// gives "XMinus1Dot5", "/N5" "SlashN5"), and a control character or a byte
// above 127 is a word of its own: "CR", "DC4", "Tab", "xDC"; CR and LF
// together "CRLF".
std::string TextName(std::string_view text);

// A key: a letter or digit as it is, Enter, Esc, Backspace and Tab by name,
// another control character as "CtrlA".."CtrlZ", any other character by its
// code ("Char34"); an extended key by its name ("F2", "Alt3", "ShiftTab",
// "Insert"), or "Scan" and its scan code.
std::string KeyName(Key key);

}  // namespace ncw::test
