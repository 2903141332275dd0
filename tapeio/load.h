// Loading a program over RS-232: the replace dialog and name prompt, the
// wait for the start of the data, the splitting of received text into stored
// lines (or, in the binary code, taking the bytes of a program file), the
// receive flow control on DTR/RTS with its silence limit, and saving the
// result as a program file with its CONTENTS record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ui.h"
#include "platform/platform.h"
#include "platform/result.h"
#include "store/browser.h"
#include "store/program_store.h"
#include "tapeio/tape_codes.h"
#include "tapeio/transfer.h"

namespace ncw {

// ---- Received characters and lines (no screen, no port) ----

// Text characters of a stored line, not counting the continuation mark.
constexpr size_t kReceivedLineLength = 64;

// The name a loaded program gets: a non-empty reply (its first 32
// characters), else the old name, else "INPUT VIA RS-232 ON " + date.
std::string LoadName(std::string_view reply, std::string_view oldName, std::string_view date);
// A name beginning with P or T is sent to the machine as a request command.
bool IsRequestName(std::string_view name);

// Waiting for the start: true when the byte is the first end of block of the
// code (codes 4 and 6: 128; code 1: 10 or 141; code 2: 13 or 138; code 3: low
// seven bits 10 or 13).
bool EndsStartWait(int code, uint8_t byte);
// A DC2 (with or without bit 7) while waiting for the start is answered by DC1.
bool AsksForDc1(uint8_t byte);

// The line assembly of codes 1-4 and 6.
struct LineReceiver {
  int code = 0;
  ReceiveTable receive{};
  std::vector<uint8_t> lineEnds;       // the bytes of the code's end of block (CR, LF)
  std::optional<uint8_t> endOfRecord;  // the byte of "%"; none in the fixed block code
  std::string lineBuffer;              // stored forms, at most 64 + 1
  bool storedAny = false;              // a character has been put into a line
  std::vector<std::string> lines;      // the finished lines, in order
};
LineReceiver MakeLineReceiver(int code);

// What one byte did.
struct LineStep {
  int echo = -1;          // the received character to show (after the new line), or -1
  bool newLine = false;   // a line was stored: the screen moves to a new line
  bool complete = false;  // the end-of-record character after stored data
};
// Takes one received byte: code 3 clears bit 7; a byte the receive table
// ignores is ignored; the end-of-record character ends the program once a
// character has been stored (before that it is ignored); a line end stores a
// non-empty line; a line holds up to 65 characters, and only when a 66th
// character of the same line comes is it stored with the continuation mark
// 22, the new character beginning the next line.
LineStep TakeLineByte(LineReceiver& r, uint8_t byte);

// The binary code: the bytes of the file as they arrive, nothing changed.
// Zero bytes before the first other byte are tape feed and not kept; after
// it, ten zero bytes in a row end the load and are not data, while a shorter
// run of zeros followed by another byte is data.
struct BinaryReceiver {
  std::string bytes;
  int zerosInARow = 0;  // zeros held back until the next other byte shows they are data
};
// Takes one byte; true when the load is complete.
bool TakeBinaryByte(BinaryReceiver& r, uint8_t byte);

// ---- Reception on the port ----

// The receive buffer size assumed for the flow control: the port reports the
// bytes waiting, and the free space is this size less those.
constexpr int kReceiveBufferSize = 4096;
constexpr int kDropBelowFree = 256;      // fewer free bytes: DTR and RTS off
constexpr int kRaiseBelowWaiting = 128;  // fewer waiting bytes: DTR and RTS on again
// The silence limit: polls spaced by kPollMs; the line is silent when more
// than kSilencePolls of them found nothing (about five seconds).
constexpr int kPollMs = 10;
constexpr int kSilencePolls = 500;
// A count of empty loop iterations as the time it stands for: 300 of them
// space the polls, so kPollMs each.
constexpr int64_t EmptyLoopMs(int64_t iterations) { return iterations * kPollMs / 300; }

struct Receiver {
  Platform* p = nullptr;
  SerialPort* port = nullptr;
  bool rtsDropped = false;  // DTR and RTS are off because the buffer is nearly full
};

// GetByte results besides 0 (a byte): the line stayed silent; or an error number > 0.
constexpr int kEndOfData = -1;
// Waits (sleeping) for the next byte with the DTR/RTS flow control; returns 0
// with the byte, kEndOfData after the silence limit, or the port's error number.
Status GetByte(Receiver& r, uint8_t& byte);

// ---- The transfer part ----

// What a load received.
struct Reception {
  std::vector<std::string> lines;  // codes 1-4 and 6: the stored lines
  std::string bytes;               // code 5: the file as received
  Status error = kOk;              // the port's error number, or 0
};

// The transfer part of a load, on a line opened by RunTransfer: DTR and RTS
// off and on, DC1 and, for a request name (codes 1-4 and 6), the name and CR
// with a second DC1; then the wait for the start (showing "WAITING FOR
// DATA"; ESC throws TransferAborted) and the lines (echoed on the screen), or
// the bytes of the binary code; it ends at the end of record, the silence
// limit or an I/O error.
Reception ReceiveOnLine(Platform& p, TransferLine& line, std::string_view requestName);

// ---- The operation ----

enum class LoadEnd {
  Stored,         // the received program was written and recorded in CONTENTS
  NothingStored,  // the load ended before any character was received
  Escaped,        // ESC before the start of the data
  Failed,         // the I/O error screen was shown
  ChooseAnother,  // N at the replace question: back to the browser for another number
};

// The whole load into `number`: replace dialog, name prompt, reading screen,
// port and handshake, reception and saving. Returns to the caller's menu.
LoadEnd ReceiveProgram(Platform& p, const ProgramStore& store, const TransferSettings& settings,
                       const std::string& number, const Palette& palette = {});

// Main-menu choice 4 (Alt-4 with "COM2:"): tape-code and baud-rate menus, the
// browser for the number, then the load; N at the replace question goes back
// to the browser. Returns to the main menu.
void LoadFromMenu(Platform& p, const ProgramStore& store, const BrowserOptions& browser,
                  const std::string& serialDevice);

}  // namespace ncw
