// The DNC host's code tables: the send table of its four tape codes, the
// receive table of its two receive columns, the tape font for readable numbers
// in a tape leader, and the command strings of the port controller. Built once
// at start-up and never changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ncw {

// The host's tape codes, as a port's tape code field holds them; each is a
// column of the send table.
constexpr int kHostEvenParity = 0;  // ASCII, even parity
constexpr int kHostOddParity = 1;   // ASCII, odd parity
constexpr int kHostNoParity = 2;    // ASCII, 7 bits
constexpr int kHostEia = 3;         // EIA RS-244-A
constexpr int kHostTapeCodes = 4;

// Indexed [character of the program text][tape code]: the code to put on the
// line; 0 means the character has no code in that tape code.
using HostSendTable = std::array<std::array<uint16_t, kHostTapeCodes>, 256>;

// The receive columns.
constexpr int kReceiveAscii = 0;
constexpr int kReceiveEia = 1;
constexpr int kReceiveColumns = 2;
// Indexed [received byte][receive column]: the character to store; 0 means
// the byte is dropped.
using HostReceiveTable = std::array<std::array<uint8_t, kReceiveColumns>, 256>;

struct HostTables {
  HostSendTable send{};
  HostReceiveTable receive{};
};

// The tables. ASCII columns: each character's low seven bits with the
// column's parity bit; with the quoted format the editor's stored control
// characters (201-231) and stored double quote (234) go out as the real
// characters, without it they are characters like any other. EIA column: the
// codes of EIA RS-244-A, with backspace, tab, DC2 and DC4 in their stored
// forms (208, 209, 218, 220) with the quoted format and as the real control
// characters without it; 209 is a tab either way. Receive column 0 strips the
// parity bit; column 1 takes each EIA code as the highest character sent as
// it (":" and "O" share 70: "O"), and a received EIA letter is a capital.
HostTables BuildHostTables(bool quotedFormat);

// The receive column of a tape code: EIA for codes above 2, else ASCII.
int ReceiveColumn(int tapeCode);
// The end of block of a tape code, before conversion: a line feed for codes
// above 2, else carriage return and line feed.
std::string HostEndOfBlock(int tapeCode);

// The tape font: 11 glyphs of 8 column bytes, the digits 0-9 and a separator.
constexpr int kTapeFontGlyphs = 11;
constexpr int kTapeFontSeparator = 10;
using TapeFontGlyph = std::array<uint8_t, 8>;
const std::array<TapeFontGlyph, kTapeFontGlyphs>& TapeFont();

// The port controller's command strings, index 0-20 (DC4 is character 20):
//   0       DC4 "J" DC4 "K"
//   1-8     DC4 and the port digit: selects that port
//   9, 20   empty
//   10      DC4 "I"
//   11-18   DC4 and the letter of the port's pair ("A" for ports 1-2 ... "D" for 7-8)
//   19      DC4 "D"
constexpr int kControllerCodeCount = 21;
const std::array<std::string, kControllerCodeCount>& ControllerCodes();
constexpr int kSelectPortCode = 0;  // + port: the index of the port's select string
constexpr int kPairCode = 10;       // + port: the index of its pair's string

}  // namespace ncw
