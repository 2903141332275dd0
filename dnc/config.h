// The DNC host's configuration: the lines of DNCDATA, read into the link to
// the port controller, the quoted-format option, the activity log destination
// and the settings of up to eight machine ports.
//
// DNCDATA, one value a line:
//   1      the link: device, colon, speed ("COM1:9600")
//   2      option letters: a "P" or "p" anywhere turns the quoted format on
//   3      the activity log: empty (none), "LPT1" or "lpt1" (the printer), or a file name
//   4..    five lines a port, ports 1, 2, ... in file order: baud rate, tape
//          code, receive drive, send drive, data markers
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dnc/tables.h"
#include "platform/dos.h"
#include "platform/result.h"
#include "platform/serial.h"

namespace ncw {

constexpr int kMaxDncPorts = 8;
constexpr size_t kMaxDncDataLines = 200;  // lines of DNCDATA held; the rest are not read
constexpr size_t kPortRecordLines = 5;
constexpr size_t kFirstPortLine = 4;  // line number (from 1) of port 1's baud rate
inline constexpr std::string_view kDncDataName = "DNCDATA";
constexpr long kDefaultPortBaud = 300;  // the baud rate of a port whose line is empty
// Appended to line 1 to open the link: no parity, 8 data bits, 1 stop bit, and
// the serial driver waits neither for CTS nor for DSR.
inline constexpr std::string_view kLinkOptions = ",N,8,1,CS,DS";
// The PC's modem status registers, which the host reads for CTS.
constexpr uint16_t kModemStatusCom1 = 0x3FE;
constexpr uint16_t kModemStatusCom2 = 0x2FE;

// One machine port behind the port controller, as read from its lines.
struct PortSettings {
  long baud = kDefaultPortBaud;      // the machine line's baud rate (PortBaud); picks the pacing
  int tapeColumn = kHostEvenParity;  // the send-table column of its tape code (PortTapeColumn)
  std::string receiveDrive;          // where programs this machine sends are stored ("B:", or "")
  std::string sendDrive;             // where programs and the directory sent to it come from
  std::string dataMarkers;           // characters that mark data sent without a store request
  bool dripFeed = false;             // every T request is a drip feed (the DRIPFEED file, not DNCDATA)
  bool operator==(const PortSettings&) const = default;
};

struct LogDestination {
  enum class Kind { None, Printer, File };
  Kind kind = Kind::None;
  std::string fileName;  // Kind::File: the ACTIVITIES file, as written in DNCDATA
  bool operator==(const LogDestination&) const = default;
};

struct DncConfig {
  std::string linkLine;  // line 1 as written: device, colon, speed
  std::string linkText;  // line 1 with kLinkOptions appended: the text the link is opened with
  uint16_t modemStatusAddress = kModemStatusCom1;
  bool quotedFormat = false;
  LogDestination log;
  int portRecords = 0;                           // port records DNCDATA holds, by its number of lines
  int portCount = 0;                             // ports configured: portRecords, at most kMaxDncPorts
  std::array<PortSettings, kMaxDncPorts> ports;  // ports[0] is port 1

  PortSettings& Port(int port) { return ports.at(static_cast<size_t>(port - 1)); }
  const PortSettings& Port(int port) const { return ports.at(static_cast<size_t>(port - 1)); }
};

// The lines of a DNCDATA file as they are held: at most kMaxDncDataLines.
std::vector<std::string> DncDataLines(std::string_view bytes);

// Reads DNCDATA from the current drive, else from "A:" to "F:" in that order;
// any failure to read it on a drive moves on to the next one. None when no
// drive has it.
std::optional<std::vector<std::string>> FindDncData(const Dos& dos);

// The drip-feed ports: the file DRIPFEED beside DNCDATA (looked for in the
// same order) holds port numbers 1-8 separated by blanks, commas or line
// ends; a T request from such a port is a drip feed. Anything else in the
// file is ignored. No file: no port.
inline constexpr std::string_view kDripFeedName = "DRIPFEED";
void ParseDripPorts(std::string_view bytes, DncConfig& config);
void FindDripPorts(const Dos& dos, DncConfig& config);

// The configuration of the held lines. Missing lines count as empty. The
// number of port records is the integer nearest to (lines - 2) / 5, which is
// 0 for a file of 0 to 4 lines (never below 0); the first kMaxDncPorts of them
// are read, and ConfigProblem names a file that holds more.
DncConfig ParseDncData(const std::vector<std::string>& lines);

// Why a configuration cannot serve, as text for the start-up to show: DNCDATA
// holds more port records than the port tables have room for. Empty when it can.
std::string ConfigProblem(const DncConfig& config);

// The number of ports of a file of `lines` lines: nearest integer to (lines - 2) / 5.
int PortRecordsOf(size_t lines);

// A drive designator as configured: a colon is appended when the text is not
// empty and holds none ("B" -> "B:", "B:" and "" stay).
std::string DriveDesignator(std::string_view text);

// A port's baud rate line: its numeric value as a whole number (the
// fraction cut off); kDefaultPortBaud for an empty line.
long PortBaud(std::string_view line);

// The numeric value of a port's tape code line, its send-table column (0-3):
// "0" even parity, "1" odd parity, "2" no parity, "3" EIA; -1 for a value
// outside 0-3, which selects no column.
int PortTapeCode(std::string_view line);
// The column a port's transfers use: its tape code's, even parity when the
// line selects none.
int PortTapeColumn(std::string_view line);

// The link as it is opened: line 1 cut into the device ("COM1:" or "COM2:",
// in capitals) and its speed, with no parity, 8 data bits and 1 stop bit.
struct LinkDevice {
  std::string device;
  int com = 1;  // 1 or 2
  SerialSettings settings{300, 'N', 8, 1};
};
// 0, or the platform's bad-file-name error (64) for a line that names no
// COM1: or COM2: or whose speed is not a whole number the port accepts.
Status ParseLink(std::string_view line1, LinkDevice& link);

}  // namespace ncw
