/*
 * Turns the text of DNCDATA and DRIPFEED into a DncConfig and cuts its first line into an openable
 * link. FindDncData yields the held lines, ParseDncData builds a fresh configuration from them,
 * and ParseDripPorts then sets flags in that same object, so it has to run after ParseDncData or
 * its flags are lost. Malformed port lines fall back to usable values; ConfigProblem and ParseLink
 * are where a bad file gets reported.
 */
#include "dnc/config.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "platform/errors.h"
#include "platform/serial_port.h"
#include "store/program_store.h"

namespace ncw {
namespace {

// The drives DNCDATA is looked for on after the current one.
constexpr std::string_view kSearchDrives[] = {"A:", "B:", "C:", "D:", "E:", "F:"};

// Counts from 1 like the DNCDATA layout; a number past the end gives an empty string, so a short
// file needs no checks in the callers.
std::string LineOf(const std::vector<std::string>& lines, size_t number) {
  return number >= 1 && number <= lines.size() ? lines[number - 1] : std::string();
}

}  // namespace

std::vector<std::string> DncDataLines(std::string_view bytes) {
  std::vector<std::string> lines = SplitLines(bytes);
  if (lines.size() > kMaxDncDataLines) lines.resize(kMaxDncDataLines);
  return lines;
}

std::optional<std::vector<std::string>> FindDncData(const Dos& dos) {
  std::string bytes;
  if (dos.ReadFile(kDncDataName, bytes) == kOk) return DncDataLines(bytes);
  for (std::string_view drive : kSearchDrives) {
    if (dos.ReadFile(std::string(drive) + std::string(kDncDataName), bytes) == kOk) return DncDataLines(bytes);
  }
  return std::nullopt;
}

void ParseDripPorts(std::string_view bytes, DncConfig& config) {
  size_t at = 0;
  while (at < bytes.size()) {
    // Without a further separator find_first_of gives npos, which min turns into the end of the
    // text. Adjacent separators give an empty word, which the size test below drops.
    const size_t end = std::min(bytes.find_first_of(" ,\t\r\n", at), bytes.size());
    const std::string_view word = bytes.substr(at, end - at);
    // Only a one-character word counts, so "12" marks neither port 1 nor port 2. The digit range
    // also keeps Port() inside its array, whatever portCount is.
    if (word.size() == 1 && word[0] >= '1' && word[0] <= '0' + kMaxDncPorts) config.Port(word[0] - '0').dripFeed = true;
    at = end + 1;
  }
}

void FindDripPorts(const Dos& dos, DncConfig& config) {
  std::string bytes;
  if (dos.ReadFile(kDripFeedName, bytes) == kOk) return ParseDripPorts(bytes, config);
  for (std::string_view drive : kSearchDrives) {
    if (dos.ReadFile(std::string(drive) + std::string(kDripFeedName), bytes) == kOk)
      return ParseDripPorts(bytes, config);
  }
}

int PortRecordsOf(size_t lines) {
  // (lines - 2) / 5 is never halfway between two integers; below 0 it is at
  // least -0.4, which is nearest to 0.
  const double records = (static_cast<double>(lines) - 2.0) / static_cast<double>(kPortRecordLines);
  // For example, 13 lines give 11 / 5 = 2.2, so 2 ports; 46 lines give 8.8, so 9, which
  // ConfigProblem reports.
  return std::max(0, static_cast<int>(std::lround(records)));
}

std::string DriveDesignator(std::string_view text) {
  std::string d(text);
  if (!d.empty() && d.find(':') == std::string::npos) d += ':';
  return d;
}

DncConfig ParseDncData(const std::vector<std::string>& lines) {
  DncConfig c;
  c.linkLine = LineOf(lines, 1);
  c.linkText = c.linkLine + std::string(kLinkOptions);
  // In "COM2:9600" the character at index 3 is the '2'.
  c.modemStatusAddress = c.linkText.size() >= 4 && c.linkText[3] == '2' ? kModemStatusCom2 : kModemStatusCom1;
  c.quotedFormat = LineOf(lines, 2).find_first_of("Pp") != std::string::npos;

  const std::string log = LineOf(lines, 3);
  if (log.empty())
    c.log = {};
  else if (log == "LPT1" || log == "lpt1")
    c.log = {LogDestination::Kind::Printer, {}};
  else
    c.log = {LogDestination::Kind::File, log};

  c.portRecords = PortRecordsOf(lines.size());
  c.portCount = std::min(c.portRecords, kMaxDncPorts);
  for (int port = 1; port <= c.portCount; ++port) {
    const size_t first = kFirstPortLine + static_cast<size_t>(port - 1) * kPortRecordLines;
    PortSettings& s = c.Port(port);
    s.baud = PortBaud(LineOf(lines, first));
    s.tapeColumn = PortTapeColumn(LineOf(lines, first + 1));
    s.receiveDrive = DriveDesignator(LineOf(lines, first + 2));
    s.sendDrive = DriveDesignator(LineOf(lines, first + 3));
    s.dataMarkers = LineOf(lines, first + 4);
  }
  return c;
}

std::string ConfigProblem(const DncConfig& config) {
  // Tests portRecords because portCount is already cut to the maximum and would hide the excess.
  if (config.portRecords <= kMaxDncPorts) return {};
  return "DNCDATA holds" + NumText(config.portRecords) + " port records -- at most" + NumText(kMaxDncPorts) +
         " ports can be configured";
}

long PortBaud(std::string_view line) { return line.empty() ? kDefaultPortBaud : ClampToLong(Val(line)); }

int PortTapeCode(std::string_view line) {
  const long code = ClampToLong(Val(line));
  return code >= 0 && code <= 3 ? static_cast<int>(code) : -1;
}

int PortTapeColumn(std::string_view line) {
  const int code = PortTapeCode(line);
  return code < 0 ? kHostEvenParity : code;
}

Status ParseLink(std::string_view line1, LinkDevice& link) {
  const size_t colon = line1.find(':');
  if (colon == std::string_view::npos) return kBadFileName;
  const std::string device = Upper(line1.substr(0, colon + 1));
  if (device != "COM1:" && device != "COM2:") return kBadFileName;
  const std::string_view speed = line1.substr(colon + 1);
  // At most six characters, all digits, means std::stoi below can neither throw nor overflow.
  if (speed.empty() || speed.size() > 6 ||
      !std::all_of(speed.begin(), speed.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
    return kBadFileName;
  LinkDevice l;
  l.device = device;
  l.com = device[3] - '0';
  l.settings.baud = std::stoi(std::string(speed));
  if (int err = CheckSerialSettings(l.settings)) return err;
  // Assigned only after every check has passed, so a failure leaves the caller's link unchanged.
  link = l;
  return kOk;
}

}  // namespace ncw
