// The DNC host's shared state: the configuration and tables read at
// start-up, the one serial line to the port controller, the current port and
// what the host keeps of each port between its turns.
// Every part of the host (the controller, the scanning loop, the transfers,
// terminal mode, the editor station) works on one of these. What one transfer
// needs (its tape code, end of block, suppression) is a HostTransfer of its own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dnc/activity_log.h"
#include "dnc/config.h"
#include "dnc/status.h"
#include "dnc/tables.h"
#include "platform/dos.h"
#include "platform/platform.h"
#include "platform/result.h"
#include "tapeio/tape_codes.h"

namespace ncw {

// What the host keeps of one machine port from one turn of the port to the next.
// A program received whole from a machine whose store found the data
// directory's lock held by another station: its staging file, held open by
// this writer (so that no recovery takes it), is stored at the port's later
// turns (StorePendingPrograms, dnc/transfers.h).
struct PendingStore {
  std::string number;
  long count = 0;  // the characters of its CONTENTS record
  std::unique_ptr<DosStagingFile> file;
};

struct PortState {
  int pacing = 0;  // delay units after each character
  // What the machine sent while its port stayed open after the host last
  // had it selected (its next request, say), kept for the port's next turn.
  std::string kept;
  // The last line from the port ran past the request cap and its end of
  // block has not come yet: more of it is thrown away without a new entry.
  bool skippingLine = false;
  // A store from the port went past the limit and was given up before its
  // end of record came: the rest of that tape is thrown away as it comes,
  // pass by pass, so it holds no one up and none of it is a request.
  bool skippingTape = false;
  // Stores of the port waiting for the lock, oldest first, one a number.
  std::vector<PendingStore> pendingStores;
};

struct DncHost {
  Platform* p = nullptr;
  DncConfig config;
  HostTables tables;
  SerialPort* line = nullptr;                           // the link to the port controller, open for the program's life
  SerialSettings link{9600, 'N', 8, 1};                 // its settings
  int port = 1;                                         // the current machine port, 1-8
  int selected = 0;                                     // the port last selected on the controller (0: none yet)
  bool selectedOpen = false;                            // the controller opened it: a byte came, or the host sent
  int previousLampColumn = 64;                          // the lamp lit before, on row 8
  std::array<PortState, kMaxDncPorts + 1> portState{};  // by port (index 0 unused)

  // Bytes of the selected port already read from the line and not yet taken
  // (the byte after a lone CR that ended a line).
  std::string readAhead;

  // A disk error of the activity log met while a request was served: the
  // entry was lost and the request served; the disk warning follows it.
  Status lostLogError = kOk;

  // The largest program file the host takes from a machine (4 MB).
  size_t maxReceivedProgram = size_t{4} << 20;

  LastFatalError lastFatal;
  // What the status record on the data disk tells (dnc/status.h).
  HostStatus status;
  // The line to the controller went away: it is closed, and opened again
  // at lineRetryAt (the clock's Millis) until it is back.
  bool lineLost = false;
  int64_t lineRetryAt = 0;
  // F10 while scanning: the editor side, run until F10 in its menu. Empty:
  // this host has none.
  std::function<void(DncHost&)> editorSide;
  int Ports() const { return config.portCount; }
  PortState& State(int port) { return portState[static_cast<size_t>(port)]; }
};

// One transfer on a machine port: built for the port that asks (PortTransfer)
// or for the tape code the station chose, handed to the line sender and
// receiver, and gone when the transfer ends.
struct HostTransfer {
  int port = 1;                       // the machine port: its pacing applies
  int tapeColumn = kHostEvenParity;   // HostSendTable column 0-3
  int receiveColumn = kReceiveAscii;  // HostReceiveTable column 0 (ASCII) or 1 (EIA)
  std::string endOfBlock = "\r\n";
  SendState suppression;  // between a DC4 and the next DC2 nothing is sent
  // A drip feed: the machine holds the line with XOFF as long as it wants
  // (no time-out), and ESC at the host ends the feed. `held` is told how long
  // the line has been held so far, each 100-unit step of a hold.
  bool drip = false;
  std::function<void(int64_t heldMs)> held;
};

}  // namespace ncw
