// One punch or load over a serial port: the settings chosen in the tape-code
// and baud-rate menus, the open line with its send table, and the character
// sender with pacing and flow control that punching, loading and the plotter
// share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/result.h"
#include "tapeio/line.h"
#include "tapeio/tape_codes.h"

namespace ncw {

enum class TransferDirection { Punch, Load };

// Filled in menu order and valid for one transfer.
struct TransferSettings {
  TransferDirection direction = TransferDirection::Punch;
  bool fromEditor = false;  // the program comes from the edit buffer; returns go to the editor
  std::string SerialDevice = "COM1:";
  int tapeCode = 0;                // 1-6
  int baudChoice = 0;              // 1-7, an index into kBaudList: the rate and its stop bits
  char parity = 'N';               // the character frame of the open: 'N', 'E' or 'O'
  int dataBits = 8;                // 7 or 8
  bool remoteStart = false;        // punching only: the baud rate was chosen with Alt
  int pacingUnits = 0;             // 1/794 s waited before every character
  uint16_t mcrAddress = 0x3FC;     // modem control register of the device
  uint16_t msrAddress = 0x3FE;     // modem status register of the device
  uint8_t lineReadyReference = 0;  // (modem status AND 0x30) sampled before the port opens
};

struct BaudEntry {
  int baud;
  int pacingUnits;
  int stopBits;
};
// Index 1-7 of the baud-rate menu (entry 0 unused).
extern const BaudEntry kBaudList[8];
constexpr int kPacingUnitsPerSecond = 794;

// The serial settings a transfer opens its port with: the rate and stop bits
// of the baud choice, the parity and data bits of the settings.
SerialSettings OpenSettings(const TransferSettings& settings);

// The line of one transfer: the port, the settings, the send table built for
// it, and the sender's state.
struct TransferLine {
  Platform* p = nullptr;
  SerialPort* port = nullptr;
  TransferSettings settings;
  SendTable send{};
  SendState suppression;      // off at the start of every transfer
  bool paused = false;        // after XOFF or a line error; reset by every SendBytes call
  bool stepPlot = false;      // F7/F9 during sending: the plot draws step by step
  int64_t pacingCarryUs = 0;  // pacing time still owed, in microseconds
};

// Thrown by the sender (and the waits of a transfer) when ESC is pressed;
// RunTransfer catches it.
//
// Design note: ESC is seen in the innermost loops, between two characters
// sent or while the line waits for XON or for a tape to start, yet it ends
// the whole transfer. Every byte-level loop would otherwise return a result
// that each caller checks and passes on. RunTransfer catches it, throws away
// what waits in the driver and closes the port, and reports
// TransferEnd::Aborted; the plot's sender catches it the same way (the
// plotter link closes, RunPlot ends the run).
struct TransferAborted {};

enum class TransferEnd {
  Done,       // the work ran to its end
  Aborted,    // ESC: the output not yet sent was thrown away
  PortError,  // the port would not open; nothing ran
};
struct TransferOutcome {
  TransferEnd end = TransferEnd::Done;
  Status error = kOk;  // the platform error number of PortError
};

// The one way a transfer runs on its port: OpenTransferPort, then `work` on
// the open line; the port is closed on every way out, whether the work ends,
// ESC aborts it, or anything else unwinds it (which is passed on after the
// close). The caller shows what the outcome asks for.
template <typename Work>
TransferOutcome RunTransfer(Platform& p, TransferLine& line, Work&& work);

// The port of a device name ("COM1:" or "COM2:").
SerialPort* PortOf(Platform& p, const std::string& device);

// The two menus. They return false when the user leaves with ESC.
bool ChooseTapeCode(Platform& p, TransferSettings& settings);
bool ChooseBaudRate(Platform& p, TransferSettings& settings);

// DC4 d DC4 d DC4 Q: the port controller switches to machine port d (1-8).
Status SelectControllerPort(SerialPort& port, int machinePort);
// (ReadPortRegisters reads the lines of the open port; a closed port gives 0.)
void ReadPortRegisters(Platform& p, TransferSettings& settings);
// Waits pacingUnits / 794 s (sleeping; fractions of a millisecond carry over).
void PacingDelay(TransferLine& line);
// Opens the device at the transfer's settings and makes the line ready for
// the sender, sending nothing. Returns 0 or the platform error number (the
// port is then closed).
Status OpenTransferLine(Platform& p, TransferLine& line);
// OpenTransferLine, then DC4 "Q" through the sender.
Status OpenTransferPort(Platform& p, TransferLine& line);
// (OpenTransferLine also sets line.p and line.port, samples the port registers
// right after the open, before anything is sent, resets the sender state and
// the suppression switch, and builds line.send for the tape code: for loading
// when the direction is Load, else for sending. ESC during DC4 "Q" throws
// TransferAborted with the port open: run it under RunTransfer, which closes
// the port.)

// The screen for a port that cannot be opened: "I/O ERROR #" and the number at
// row 10, column 33, "PRESS ANY KEY TO RETURN TO MENU" (or "... TO PROGRAM"
// when fromEditor) at row 12, column 26; ErrorPause, then WaitKey. The baud
// menu shows it itself and returns false.
void ShowPortError(Platform& p, const TransferSettings& settings, int error);

// The character sender: every byte with keyboard checks (ESC aborts by
// throwing TransferAborted), XON/XOFF from the line, the CTS/DSR test against
// lineReadyReference, and pacing. Waiting rounds sleep.
void SendBytes(TransferLine& line, std::string_view bytes);
// ConvertForSending through the line's send table and suppression, then SendBytes.
void SendConverted(TransferLine& line, std::string_view text);
// Sleeps until everything sent has left on the line.
void FinishSending(TransferLine& line);

// Closes the transfer port when the scope ends; Abort throws the bytes still
// waiting in the driver away first.
class PortCloser {
 public:
  explicit PortCloser(SerialPort* port) : port_(port) {}
  ~PortCloser() { Close(); }
  PortCloser(const PortCloser&) = delete;
  PortCloser& operator=(const PortCloser&) = delete;
  void Abort() {
    if (port_ && port_->IsOpen()) port_->DiscardOutput();
    Close();
  }
  void Close() {
    if (port_ && port_->IsOpen()) port_->Close();
  }

 private:
  SerialPort* port_;
};

template <typename Work>
TransferOutcome RunTransfer(Platform& p, TransferLine& line, Work&& work) {
  PortCloser closer(PortOf(p, line.settings.SerialDevice));
  try {
    if (int err = OpenTransferPort(p, line)) return {TransferEnd::PortError, err};
    work(line);
  } catch (const TransferAborted&) {
    closer.Abort();
    return {TransferEnd::Aborted, 0};
  } catch (...) {
    closer.Abort();
    throw;
  }
  return {TransferEnd::Done, 0};
}

}  // namespace ncw
