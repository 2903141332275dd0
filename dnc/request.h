// A request from a CNC control: one line of text that asks the host to
// transmit a program (T), store one (R), send the directory (P), or that
// reports a cycle start (S), a cycle finish (F) or a probed dimension (D); a
// port's data markers make a line that holds one a program sent without a
// store request. Parsing is pure: the scanning loop serves what it finds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dnc/tables.h"

namespace ncw {

enum class RequestKind { None, Transmit, Store, Directory, Unsolicited, CycleStart, CycleFinish, ProbedDimension };

struct Request {
  RequestKind kind = RequestKind::None;
  size_t commandPosition = 0;  // from 1; 0 when there is no command letter
  std::string argument;        // the (up to) 8 characters after the command letter
  std::string programNumber;   // 4 letters or digits
  std::string fileName;        // "PROG" + the program number
  bool unsolicited = false;
};

// Sets the argument text, program number and file name of a request whose
// command letter stands at `commandPosition` (from 1): the letters and digits
// of the 8 characters after it, the first 4 of them, padded on the left with
// "0". The file name therefore never holds anything but "PROG" and 4 letters
// or digits (no drive, no path).
void ParseProgramNumber(std::string_view text, size_t commandPosition, Request& request);

// The position (from 1) of the first data marker of `markers` that counts in
// `text`: found, not the text's last character, and neither DC2 (18) nor 218
// in the text from there on. 0 when none counts.
size_t FindDataMarker(std::string_view text, std::string_view markers);

// Every lower-case letter a-z as its capital.
std::string UpperCaseRequest(std::string_view text);

// A line from a machine decoded through the receive table's column; bytes
// whose entry is 0 are dropped.
std::string DecodeRequest(std::string_view bytes, const HostReceiveTable& table, int column);

// The command of an upper-cased request, looked for in the order T, R, P, a
// data marker, S, F, D (the first letter found anywhere in the text wins),
// with its number parsed. A text that begins with a data marker that counts
// is an unsolicited program before any of them: the first line of a program
// ("O0061 (ROUGH PART)") holds such letters in its words and comments.
// A store (R) or an unsolicited program whose number is not four digits
// ("RABC", a marker before "S") is no request (RequestKind::None): no
// program is ever stored under such a number.
Request ParseRequest(std::string_view text, std::string_view markers);

// A drip feed asked for by a machine: a line that begins with "*", then the
// program number (1 to 4 letters or digits), then, after blanks, an optional
// start block "N" + digits and an optional "M" (send the tool, work offset
// and modal words in force before that block first), e.g. "*12", "*0012
// N500", "*0012 N500 M". The form holds none of T, R, P, S, F and D, so
// ParseRequest finds no request in it; anything else after the "*" is no drip
// request.
struct DripRequest {
  std::string programNumber;  // 4 letters or digits, padded on the left with "0"
  std::string startBlock;     // "N500"; empty: from the first block
  bool restartWords = false;  // "M": the words in force before the start block go first
  // A T request of a drip-feed port: logged as the T request it is.
  bool transmit = false;
};
std::optional<DripRequest> ParseDripRequest(std::string_view text);

// The message for a request that holds no command letter.
std::string NoCommandText(std::string_view text);

}  // namespace ncw
