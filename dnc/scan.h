// The DNC host's scanning loop: each pass steps the port controller to the
// next machine port, shows its number, looks at the keyboard, draws a line of
// the panel and waits briefly for a machine to answer the poll. In scanning
// mode it serves a request waiting on the current port: one a machine sent,
// or one the operator types for a port in simulation mode. A fault while it
// scans or serves ends in one handler that warns about a disk and goes on,
// logs the error and restarts by itself, or stops when the same error comes
// back at the same place within a clock minute.
//
// F9 and F10 are keyboard traps: a KeyTrapped leaves these functions for the
// loop that owns the traps (dnc/terminal.h), which abandons the interrupted
// work and comes back through a fresh scanning screen.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dnc/host.h"
#include "dnc/request.h"
#include "platform/result.h"

namespace ncw {

enum class ScanMode { StartMenu = 0, Switching = 1, Scanning = 2 };

struct ScanState {
  ScanMode mode = ScanMode::StartMenu;
  int panelCounter = 1;  // passes since the panel (rows 14-18) was reset, 1-11
  int pressedDigit = 0;  // 1-9, or 0
  // The MESSAGES file, read when the loop is entered; closed when a request
  // is served.
  bool messagesOpen = false;
  std::vector<std::string> messages;
  size_t nextMessage = 0;
};

// The attention tone: the note G of octave 1 at the default length.
void AttentionTone(Platform& p);

// A message centred on a row at the host's centred column.
void PutCentred(Platform& p, int row, std::string_view text);

// The port number at row 1, column 78: a blank, the digits, a blank.
void ShowPortNumber(DncHost& h);

// Row 25's legend, and F9 and F10 bound as traps.
void ShowScanLegend(DncHost& h);
inline constexpr std::string_view kScanLegend =
    "F9 = Terminal mode       F10 = Editor       Ctrl+Break = Return to DOS";

// The scanning screen: cleared, the legend, the controller picture, the panel
// counter back to 1 and no digit pressed.
void RebuildScanningScreen(DncHost& h, ScanState& st);

// Entering the loop: the MESSAGES file is read and the scanning screen built.
void EnterScanLoop(DncHost& h, ScanState& st);

enum class PassEnd { Next, Exit };
// One pass of the loop; Exit when the operator chose to end the program
// (3 in the start menu, or Ctrl+Break, which a terminal sends as Ctrl+C, in
// any mode).
// Faults of the scanning side come out as a HostFault.
PassEnd ScanPass(DncHost& h, ScanState& st);

// A fault of the scanning side: the platform's error number, the fixed
// number of the place that raised it, and for a disk error the drive the
// warning names.
//
// Design note: thrown where a pass or a request being served meets an error
// it cannot go on from (selecting a port, reading a request, a transfer or
// the store failing); caught only by ScanLoop, which hands it to the one
// fatal-error handler. An exception because every such place ends the same
// way: the pass is abandoned wherever it stands, and the handler decides
// between warning, restarting and stopping; the places differ only in the
// number they raise.
struct HostFault {
  Status error = kOk;
  int place = 0;
  std::string drive;
  // A condition of one request on the disk (a store refused): it only warns,
  // as a disk error does, and is no fatal error.
  bool warnOnly = false;
};
// The places that can raise a fault, by a fixed number each.
namespace place {
constexpr int kTransmit = 100;
constexpr int kDirectory = 200;
constexpr int kStore = 300;
constexpr int kUnsolicited = 400;
constexpr int kCycleStart = 500;
constexpr int kCycleFinish = 600;
constexpr int kProbedDimension = 700;
constexpr int kReadRequest = 800;
constexpr int kSelectPort = 900;
constexpr int kRecoverStore = 1000;  // at start-up, reported once scanning runs
constexpr int kDripFeed = 1100;
}  // namespace place

// The fatal-error handler. A disk error shows the disk warning with the
// fault's drive (the port's send drive after a transmit or directory
// request, else its receive drive); any other error is logged and the host
// restarts, or stops when the same error at the same place came in the same
// clock minute before.
FatalOutcome FatalError(DncHost& h, ScanState& st, const HostFault& fault);

// A line that goes away is no fatal error: a fault of any place but a disk
// error while the line is Gone() is the line lost. The line is closed, and
// the loss shown (row 20 of the scanning screen, kLineLostText) and logged
// once. Every pass then looks at the keys as ever (ESC, Ctrl+Break, the start
// menu, F9 and F10) but serves no port, and sleeps until a key comes or it
// is time to open the line again, every kLineRetryUnits (a pause, which the
// delay setting shortens). Once it opens, the host logs that it is back,
// sweeps the controller's buffers and scans from port 1.
constexpr int64_t kLineRetryUnits = 5000;
inline constexpr std::string_view kLineLostText = "Controller line lost - waiting for it to come back";
bool LineWentAway(DncHost& h, const HostFault& fault);
void LoseLine(DncHost& h, ScanState& st);

// Passes until the program ends: 0 when the operator exits from the start
// menu, kFatalStopStatus after a second fatal error within a minute. The
// fatal-error handler is in force, and a line that goes away is waited for;
// KeyTrapped passes through.
int ScanLoop(DncHost& h, ScanState& st);
constexpr int kFatalStopStatus = 3;

// Serves the request waiting on the current port: typed by the operator
// (simulated) or sent by the machine. The scanning screen is rebuilt after it.
void ServeRequest(DncHost& h, ScanState& st, bool simulated);

// Parses and serves one request text (already decoded) from a port.
// Returns false when it holds no command letter.
bool DispatchRequest(DncHost& h, std::string_view text, int port);

}  // namespace ncw
