// Opens the real platform for one of the programs: the terminal, the system
// clock, the speaker, the drives of NCW_DRIVES, the printer of NCW_PRINTER, the
// serial ports of NCW_COM1/NCW_COM2 and the program launcher.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace ncw {

struct HostPlatform {
  Platform p;
  std::unique_ptr<Display> display;
  std::unique_ptr<KeySource> keys;
  std::unique_ptr<Clock> clock;
  std::unique_ptr<Speaker> speaker;
  std::unique_ptr<Dos> dos;
  std::unique_ptr<Printer> printer;
  std::unique_ptr<Launcher> launcher;
  std::unique_ptr<SerialPort> com1, com2;
};

std::unique_ptr<HostPlatform> OpenHostPlatform();

// The port of a host device name: "tcp://host:port" is a line through a
// device server on the network in raw TCP, "rfc2217://host:port" one through
// a device server that the PC sets up by RFC 2217, anything else a serial
// device path. Nothing
// is opened until the port is.
std::unique_ptr<SerialPort> MakeSerialPort(const std::string& device);

// The sample disk of the installed tree: share/ncworkstation/disk beside
// the directory of the running program when it is there, else under the
// prefix the build was configured for.
std::string InstalledSampleDisk();

// The pause factor of NCW_DELAY_SCALE's text: a number from 0 to 1, else 1.
double PauseScaleFrom(const char* value);

// How many versions of each program the store keeps (NCW_VERSIONS): its
// text as a number from 1 to 9999, else the default of 20.
inline constexpr int kDefaultKeptVersions = 20;
int KeptVersionsFrom(const char* value);
int KeptVersions();  // from the environment

// The files of one data directory, as drive C:, for a program of the command
// line: `dir`, or the directory it was started in when empty. 76 when there
// is no such directory.
Result<std::unique_ptr<Dos>> OpenDataDirectory(const std::string& dir);

// Closes the terminal (restores it for the shell) before the program ends. A
// start of another program hands the terminal over by itself, and takes it
// back when that start fails.
void CloseHostTerminal(HostPlatform& host);

}  // namespace ncw
