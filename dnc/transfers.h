// The DNC host's transfers: the line sender every outgoing line goes
// through, the line receiver, and the three requests that move programs:
// transmitting a stored program (T), sending the directory (P) and accepting
// a program from a machine (R, or data recognised by a data marker).
//
// Each request builds its transfer for the port that asks (PortTransfer).
// A transfer never throws for a disk or line failure: it returns what
// happened, and the caller owns the disk warning and the fatal-error restart.
// What it shows, logs and stores on the way it tells its observer
// (TransferObserver); the forms without one tell the host's own
// (HostObserver), which shows it on the scanning screen and logs it.
#pragma once

#include <string>
#include <string_view>

#include "dnc/controller.h"
#include "dnc/host.h"
#include "dnc/transfer_observer.h"
#include "platform/result.h"
#include "store/program_store.h"

namespace ncw {

// The transfer of a port: the tape code column of its settings, the receive
// column and end of block of that code.
HostTransfer PortTransfer(const DncHost& h, int port);

// Sends one line: shows it on the screen, appends the transfer's end of block,
// converts every character through the send table in its tape code column and
// sends the result with SendRaw. A DC4 (20, or 220 as stored) starts
// suppression and a DC2 (18, or 218) ends it (LeftOut with
// PunchControls::StoredAndReal): the two and everything between them are
// left out; the switch carries over to the transfer's next line. A
// character without a code in the column is dropped with a beep. The line is
// emptied.
Result<SendResult> SendLine(DncHost& h, HostTransfer& t, std::string& line);

// Sends one line of a program file: an empty line as an empty line; a line
// beginning with a double quote loses its first and last character; a line
// that then begins with "$" is not sent (Sent); any other line with SendLine,
// except that a line ending in the continuation mark (22) is sent without
// the mark and without an end of block: its block goes on in the next line.
Result<SendResult> SendFileLine(DncHost& h, HostTransfer& t, std::string_view fileLine);
// The two, telling `observer` of the line instead of the host's own.
Result<SendResult> SendLine(DncHost& h, HostTransfer& t, std::string& line, TransferObserver& observer);
Result<SendResult> SendFileLine(DncHost& h, HostTransfer& t, std::string_view fileLine, TransferObserver& observer);

// Receives one line from the current port: bytes decoded through the receive
// table in the transfer's receive column (a byte decoded as 0 is dropped, and so
// is byte 0 itself, blank tape, whatever the column makes of it); a line feed
// or carriage return ends a line that holds anything (empty lines are
// skipped), and a line feed right after its carriage return is taken with
// it; when no byte comes within 200 units the line collected so far is
// returned, possibly empty. A line reaching kMaxReceivedLine characters ends
// there, and the value tells that it goes on: the rest comes as the next
// line. A line that ends is shown on the screen. The status is 0 or the
// line's read error.
constexpr int64_t kReceiveGapUnits = 200;
constexpr size_t kMaxReceivedLine = 256;
Result<bool> ReceiveLine(DncHost& h, const HostTransfer& t, std::string& out);

// How a transfer ended.
enum class HostTransferEnd {
  Done,         // transmitted, directory sent, or program stored
  NotFound,     // no such program (the NOT FOUND reply was sent), or no CONTENTS (nothing sent)
  DeviceStuck,  // the machine held the line stopped for about 20 s; the transfer was given up
  NoData,       // a store request with no data: "Time out - no files transferred"
  NoEor,        // data stopped before the "%" line: "No EOR code received"; nothing stored
  NoBlocks,     // the tape ended with no block: the stored program stays
  TooLarge,     // the program grew past the host's maxReceivedProgram: thrown away, not stored
  DiskError,    // a disk error (IsDiskError) on `drive`, the drive the disk warning names
  Refused,      // the disk refused to store this one program (another writer's unfinished work on its
                // number, something not a regular file in its place, the data directory's lock held
                // elsewhere): logged, the old program stays, the disk warning names `drive`
  Error,        // any other error: `error` for the fatal-error handling
  Ended,        // a drip feed the operator ended at the host with ESC: logged, no fault
};
struct HostTransferResult {
  HostTransferEnd end = HostTransferEnd::Done;
  Status error = kOk;  // DiskError, Refused, Error: the platform's error number
  std::string drive;   // DiskError, Refused: the port's send drive (T, P) or receive drive (R)
};

// How long a store waits for the data directory's lock that another station
// holds before it is given up as refused: longer than a store of another
// station takes on a slow file server, short beside a station that hangs.
constexpr int64_t kHostLockWaitMs = 10000;

// The texts of the transfers.
inline constexpr std::string_view kDelayText = "TORVAL time delays for 10 seconds";
inline constexpr std::string_view kAcceptText = "TORVAL will now accept data from port #";
inline constexpr std::string_view kEndOfRecord = "%";
constexpr int64_t kTransferDelayUnits = 5000;  // before a program or the directory goes out
constexpr int64_t kReceivedDelayUnits = 3000;  // after a program is stored

// Transmits program `number` from the port's send drive. A missing or empty
// file, or a number that cannot name a file, is answered with the NOT FOUND
// reply, and so is a file with a line longer than kMaxProgramLine, when the
// reading reaches that line (the lines before it have gone out). A flow-control time-out gives up the transfer and is logged as
// "External device won't accept data".
HostTransferResult TransmitProgram(DncHost& h, std::string_view number, int port, TransferObserver& observer);
HostTransferResult TransmitProgram(DncHost& h, std::string_view number, int port);

// Sends CONTENTS of the port's send drive. The directory number is the
// numeric value of `number`: below 2 the comment form with its header line,
// above 1 the list form "P " + number.
HostTransferResult SendDirectory(DncHost& h, std::string_view number, int port, TransferObserver& observer);
HostTransferResult SendDirectory(DncHost& h, std::string_view number, int port);

// A received line as it is stored: DC2 and DC4 (18 and 20, and 218 and 220)
// left out, so that a program from a machine goes out again whole; with the
// quoted format every character in its stored form (StoredChar).
std::string StoredBlock(std::string_view line, bool quoted);

// Reads the input waiting (no more) up to and with an end of block in the
// transfer's receive column; true when the end of block came.
bool SkipToEndOfBlock(DncHost& h, const HostTransfer& t);
// The same up to the end of record and the end of block after it; true when
// the end of record came.
bool SkipToEndOfRecord(DncHost& h, const HostTransfer& t);

// Receives program `number` from the port and stores it on the port's
// receive drive, file and CONTENTS record together (the name is empty):
// with the quoted format a header line ": " + number and quoted lines, the
// received characters held in their stored forms; without it plain lines
// each ended by CR. A line that was cut at kMaxReceivedLine is stored with
// the continuation mark. Lines are taken until one that contains "%" (the
// end; what stands before the "%" is the last block) or an empty read; the
// first "%" line before the first block is the start of the tape and is
// skipped. The file is written to a staging file line by line as it comes
// (nothing of the program is held in memory but the line) and stored by the
// store's transaction once the "%" has come. A program that stops before its
// "%", that has no block, that grows past h.maxReceivedProgram bytes of file
// or that meets a disk error is not stored at all (the rest of its tape is
// read to its "%" and thrown away, its staging file deleted), so a failed
// store never replaces a stored program. `firstLine` (unsolicited data) is
// a line already received that belongs to the program. A number that cannot
// name a file is error 64.
HostTransferResult AcceptProgram(DncHost& h, std::string_view number, int port, bool unsolicited,
                                 std::string_view firstLine, TransferObserver& observer);
HostTransferResult AcceptProgram(DncHost& h, std::string_view number, int port, bool unsolicited,
                                 std::string_view firstLine = {});
// A program received whole whose store found the data directory's lock held
// by another station (after kHostLockWaitMs) is not thrown away: it waits in
// the port's PortState::pendingStores, its end Refused (the disk warning)
// and "Disk busy - program 0030 kept to store later" in the log. A newer
// program of the same number from the port replaces it.

// At the port's turn: stores the port's pending programs, oldest first, each
// with one try at the lock. A lock still held leaves it (and those after it)
// for the next turn; a store that goes through logs "Program 0030 received";
// one the disk refuses for another reason is dropped, logged as refused and
// ends Refused; a disk error ends DiskError or Error, as AcceptProgram's.
HostTransferResult StorePendingPrograms(DncHost& h, int port, TransferObserver& observer);
HostTransferResult StorePendingPrograms(DncHost& h, int port);

}  // namespace ncw
