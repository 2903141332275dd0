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

#include "tapeio/line.h"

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

// The bytes to send for a text: each character through the send table, except
// those the stored DC4 and DC2 leave out (LeftOut with PunchControls::Stored).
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

// The EIA code of "$", punched beside the end-of-record character.
constexpr uint8_t kEiaDollar = 91;

// The layout of a tape's leader and trailer. The tape codes have one each
// (TapeFramingOf); the DNC station frames its tapes with its own tables,
// opening and closing.
struct TapeFraming {
  uint8_t feed = 0;                    // the feed character: the code of NUL
  std::optional<uint8_t> endOfRecord;  // the code of "%", where the code has one
  bool eia = false;                    // kEiaDollar goes beside the end of record
  std::string opening;                 // before the leader's zeros
  size_t feedAfterLeaderRecord = 0;    // feed characters after the leader's end of record
  size_t trailerFeed = 10;             // feed characters that open the trailer
  std::string closing;                 // the trailer's last bytes, without remote start
};
// The layout of a tape code: no opening, no feed after the leader's end of
// record, 10 feed characters opening the trailer, and EOT, DC4 and a blank
// closing it.
TapeFraming TapeFramingOf(int code);

// The raw bytes before the first block (not through the send table): the
// opening, 50 zeros, the readable title, 20 zeros, 20 feed characters, then
// kEiaDollar in EIA and the end-of-record character followed by the feed
// after it.
std::vector<uint8_t> BuildLeader(const TapeFraming& framing, std::span<const uint8_t> title);
// The raw bytes after the last block: the trailer's feed, the end-of-record
// character, then kEiaDollar in EIA; without remote start also 20 feed
// characters, 180 zeros and the closing.
std::vector<uint8_t> BuildTrailer(const TapeFraming& framing, bool remoteStart);

// The leader of a tape code with the readable title (MakeTitle); empty when
// the transfer is started remotely.
std::vector<uint8_t> MakeLeader(int code, std::string_view title, bool remoteStart);
// The trailer of a tape code.
std::vector<uint8_t> MakeTrailer(int code, bool remoteStart);

}  // namespace ncw
