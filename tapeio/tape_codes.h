// The six tape codes in which NC programs travel to and from machine
// controls, punches and readers: the send table built for a code, the receive
// table derived from it, end-of-block and end-of-record characters, suppressed
// sections of a program text, and the tape leader and trailer with the program
// number and name punched as readable letters. Pure conversion: no screen, no
// serial port.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ncw {

// The tape codes, by the digit the operator picks from the tape-code menu.
constexpr int kTapeIsoEven = 1;     // ISO/ASCII, even parity
constexpr int kTapeAsciiOdd = 2;    // ASCII, odd parity
constexpr int kTapeAsciiNone = 3;   // ASCII, 7 bits, no parity
constexpr int kTapeEia = 4;         // EIA RS-244-A
constexpr int kTapeBinary = 5;      // the file byte for byte
constexpr int kTapeFixedBlock = 6;  // digits as binary 0-9, end of block 128
constexpr int kTapeCodeCount = 6;

bool ValidTapeCode(int code);

// The text of the code in the tape-code menu, e.g. "ISO/ASCII     EVEN PARITY".
// Every function below taking a code throws std::invalid_argument for a code
// outside 1-6.
std::string_view TapeCodeMenuText(int code);

// Indexed by a character of the program text (0-255): the byte to transmit.
using SendTable = std::array<uint8_t, 256>;
// Indexed by a received byte (0-255): the character to store; 0 means the
// byte is ignored.
using ReceiveTable = std::array<uint8_t, 256>;

// The stored forms of DC4 (punch off) and DC2 (punch on), which bound the
// suppressed sections of a text.
constexpr uint8_t kStoredPunchOff = 220;
constexpr uint8_t kStoredPunchOn = 218;

// The code of a character in the ASCII codes 1-3: its low seven bits, with
// bit 7 set for even (code 1) or odd (code 2) parity. With `storedForms` the
// stored control characters (201-231) and the stored double quote (234) go out
// as the real characters; without it they are characters like any other.
uint8_t AsciiSendCode(int code, uint8_t c, bool storedForms);
// The EIA RS-244-A code of the NUL, the line feed (the end of block), the
// blank, the punctuation, the digits and the capitals, and with `lowerCase`
// of the small letters (as the capitals); 0 for any other character.
uint8_t EiaCode(uint8_t c, bool lowerCase);
// The EIA code of a control function: backspace (8), tab (9), DC2 (18) and
// DC4 (20); 0 for any other character. Which characters of a text carry these
// codes (the real control characters or their stored forms) is the table's.
uint8_t EiaControlCode(uint8_t control);

// The send table of a code. Stored control characters (201-231) and the stored
// double quote (234) go out as the real characters. `forLoading` matters only
// for EIA: a table for sending also gives the lower-case letters the codes of
// the capitals; a table for loading does not.
SendTable BuildSendTable(int code, bool forLoading);

// The receive table of a code, derived from its send table for loading: each
// byte is received as the lowest character that is sent as it; DC2, DC4 and
// DEL (with or without bit 7) are ignored except in the binary code; an EIA
// channel-5 row reads as a blank. Byte 0 is ignored in EIA (a blank, unpunched
// tape row) and is the digit "0" in the fixed block code (which sends "0" as 0).
ReceiveTable BuildReceiveTable(int code);

// The characters appended to a block before conversion: CR LF in codes 1-3,
// LF in codes 4 and 6, nothing in the binary code.
std::string EndOfBlockText(int code);
// The same, as bytes on the line (through the send table): even-parity CR LF is
// 141, 10; EIA LF is 128.
std::vector<uint8_t> EndOfBlock(int code);
// The end-of-record character: the code of "%" (165, 37, 37, 11 for codes 1-4);
// none for the binary and fixed block codes.
std::optional<uint8_t> EndOfRecord(int code);

// The suppression switch: off at the start of a transfer, kept from one block
// to the next of the same transfer.
struct SendState {
  bool suppressing = false;
};

// The bytes to send for a text: each character through the send table, except
// that a stored DC4 (220) turns suppression on, a stored DC2 (218) turns it off,
// neither of the two is sent while they do so, and nothing is sent while
// suppression is on. A stored DC2 outside a suppressed section is sent.
std::vector<uint8_t> ConvertForSending(std::string_view text, const SendTable& table, SendState& state);

// The text that opens every transfer, before the first block: 10 NULs, then CR
// in codes 1-3 and LF in every code but the binary one; it is sent converted.
std::string PreambleText(int code);
// The preamble as bytes on the line (through the send table for sending).
std::vector<uint8_t> MakePreamble(int code);

// The 5 x 7 dot glyph of a title character, as column bytes sent one after
// another (bit 6 the top dot row, bit 0 the bottom one). Glyphs exist for the
// characters 46 (".") to 90 ("Z"); 58-64 are blank; any other character has
// no glyph (empty span).
std::span<const uint8_t> TitleGlyph(uint8_t c);

// The title text of a program's leader: number, two blanks, name.
std::string TitleText(std::string_view number, std::string_view name);
// The readable title: for each character (lower case as capitals, characters
// outside "." to "Z" as a blank) its glyph followed by two zero bytes.
std::vector<uint8_t> MakeTitle(std::string_view title);

// The raw bytes sent before the first block (not through the send table):
// 50 zeros, the readable title, 20 zeros, 20 feed characters (the code of NUL),
// then byte 91 in EIA and the end-of-record character in codes 1-4. Empty when
// the transfer is started remotely.
std::vector<uint8_t> MakeLeader(int code, std::string_view title, bool remoteStart);

// The raw bytes sent after the last block: 10 feed characters, the
// end-of-record character in codes 1-4, then byte 91 in EIA; without remote
// start also 20 feed characters, 180 zeros, EOT, DC4 and a blank.
std::vector<uint8_t> MakeTrailer(int code, bool remoteStart);

}  // namespace ncw
