/*
 * Turns a line of text from a machine into a request, using nothing but its arguments. Bytes are
 * decoded through the receive table, and the command letters are compared as capitals, so the text
 * must be upper-cased before parsing. The caller tries the "*" form first and the command letters
 * after it; both forms pad the program number to four characters, so "12" and "0012" name one
 * program.
 */
#include "dnc/request.h"

namespace ncw {
namespace {

constexpr size_t kArgumentLength = 8;
constexpr size_t kNumberLength = 4;
// DC2 and its stored form end the text a marker may not be followed by.
constexpr char kMarkerStops[] = {18, static_cast<char>(218)};

bool IsLetterOrDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Stricter than ParseProgramNumber, which lets letters through: "RABC" is parsed as "0ABC" and
// turned down here.
bool FourDigits(std::string_view number) {
  if (number.size() != kNumberLength) return false;
  for (const char c : number)
    if (c < '0' || c > '9') return false;
  return true;
}

// A program is stored only under a number of four digits: a store request
// or a marked program whose number holds a letter is no request.
Request Stored(const Request& r) { return FourDigits(r.programNumber) ? r : Request{}; }

}  // namespace

void ParseProgramNumber(std::string_view text, size_t commandPosition, Request& request) {
  request.commandPosition = commandPosition;
  // A position counted from 1 is also the index of the next character: in "T12" the T stands at 1
  // and the argument starts at index 1. A letter at the end of the text gives an empty argument
  // and the number "0000".
  request.argument = commandPosition < text.size() ? std::string(text.substr(commandPosition, kArgumentLength)) : "";
  std::string number;
  for (char c : request.argument) {
    // Other characters are skipped, not treated as an end: "1-2/345" gives "1234". The cap of four
    // also keeps the padding length below from going negative.
    if (IsLetterOrDigit(c) && number.size() < kNumberLength) number += c;
  }
  request.programNumber = std::string(kNumberLength - number.size(), '0') + number;
  request.fileName = "PROG" + request.programNumber;
}

size_t FindDataMarker(std::string_view text, std::string_view markers) {
  // Markers are tried in the order of the port's list, each at its first place in the text; one
  // that does not count gives way to the next.
  for (char marker : markers) {
    const size_t at = text.find(marker);
    if (at == std::string_view::npos || at + 1 == text.size()) continue;
    if (text.find_first_of(std::string_view(kMarkerStops, 2), at) != std::string_view::npos) continue;
    // At least 1, which leaves 0 free to mean that none counts.
    return at + 1;
  }
  return 0;
}

std::string UpperCaseRequest(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string DecodeRequest(std::string_view bytes, const HostReceiveTable& table, int column) {
  std::string out;
  for (char b : bytes) {
    // The cast keeps bytes from 128 up from becoming a negative index where char is signed.
    const uint8_t e = table[static_cast<uint8_t>(b)][static_cast<size_t>(column)];
    if (e != 0) out += static_cast<char>(e);
  }
  return out;
}

Request ParseRequest(std::string_view text, std::string_view markers) {
  Request r;
  // Leaves r untouched when the letter is missing, so the next letter can be tried on it.
  auto letter = [&](char c, RequestKind kind) {
    const size_t at = text.find(c);
    if (at == std::string_view::npos) return false;
    r.kind = kind;
    ParseProgramNumber(text, at + 1, r);
    return true;
  };
  auto unsolicited = [&](size_t at) {
    r.kind = RequestKind::Unsolicited;
    r.unsolicited = true;
    ParseProgramNumber(text, at, r);
    return r;
  };
  // A line that begins with a data marker is a program's first line, whatever
  // letters its comment holds.
  if (!text.empty() && markers.find(text.front()) != std::string_view::npos &&
      FindDataMarker(text, text.substr(0, 1)) == 1)
    return Stored(unsolicited(1));
  if (letter('T', RequestKind::Transmit)) return r;
  // An R whose number is not four digits ends the search as no request; the letters after it in
  // the order are not tried.
  if (letter('R', RequestKind::Store)) return Stored(r);
  if (letter('P', RequestKind::Directory)) return r;
  // Reached when the text holds no T, R or P; a marker further along the line counts just then.
  if (size_t at = FindDataMarker(text, markers)) return Stored(unsolicited(at));
  if (letter('S', RequestKind::CycleStart) || letter('F', RequestKind::CycleFinish) ||
      letter('D', RequestKind::ProbedDimension))
    return r;
  return Request{};
}

std::optional<DripRequest> ParseDripRequest(std::string_view text) {
  if (text.empty() || text.front() != '*') return std::nullopt;
  size_t at = 1;
  const auto blanks = [&] {
    while (at < text.size() && text[at] == ' ') ++at;
  };
  const auto digits = [&] {
    const size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return text.substr(from, at - from);
  };
  blanks();
  const size_t numberFrom = at;
  while (at < text.size() && IsLetterOrDigit(text[at]) && text[at] != 'N' && text[at] != 'M') ++at;
  const std::string_view number = text.substr(numberFrom, at - numberFrom);
  if (number.empty() || number.size() > kNumberLength) return std::nullopt;
  DripRequest r;
  r.programNumber = std::string(kNumberLength - number.size(), '0') + std::string(number);
  blanks();
  if (at < text.size() && text[at] == 'N') {
    ++at;
    const std::string_view block = digits();
    if (block.empty()) return std::nullopt;
    // The digits stay as typed, zeros included; SameBlockNumber evens them out when the block is
    // looked for.
    r.startBlock = "N" + std::string(block);
    blanks();
  }
  if (at < text.size() && text[at] == 'M') {
    ++at;
    r.restartWords = true;
    blanks();
  }
  // Anything left over rejects the whole line, so a garbled request never starts a feed from the
  // wrong place.
  if (at != text.size()) return std::nullopt;
  return r;
}

std::string NoCommandText(std::string_view text) {
  return std::string(text) + " does not contain a command character (T,R,P,S,F,or P)";
}

}  // namespace ncw
