// Punching over RS-232: one NC program, from its program file or from the edit
// buffer, sent in the chosen tape code with leader (or remote start), the
// preamble, the blocks and the trailer; and the two roads that lead to it,
// from the main menu and from the editor's output menu.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "store/browser.h"
#include "store/program_source.h"
#include "store/program_store.h"
#include "tapeio/transfer.h"

namespace ncw {

// Where the program comes from: the program file "PROG" + number in `store`,
// opened by the punch, or, when `range` is set, those blocks (the editor's
// output range, built with HeaderUse::Dropped: the header is never sent).
struct PunchSource {
  std::string number;  // programNumber
  std::string name;    // programName
  const ProgramStore* store = nullptr;
  ProgramSource* range = nullptr;
};

enum class PunchResult {
  Punched,    // everything sent, port closed
  NotOnDisk,  // the program file would not open; "THAT PROGRAM IS NOT ON DISK" was shown
  PortError,  // the transfer port would not open; the I/O error screen was shown
  Aborted,    // ESC during the transfer: the port was closed, nothing more sent
  TooLarge,  // the tape stopped, without its trailer, at a line too long for any program; "PROGRAM TOO LARGE" was shown
};

// What the transfer part of a punch sends between leader and trailer.
struct TapeProgram {
  std::string title;  // program number, two blanks and name: readable in the leader
  // The next block to send (a trailing continuation mark joins it to the
  // one after), or nullopt after the last.
  std::function<std::optional<std::string>()> nextBlock;
  // When set, sent byte for byte in place of the blocks (the binary code
  // from a program file): the next piece of the file, empty at its end.
  std::function<std::string()> nextChunk;
};

// The transfer part of a punch, on a line opened by RunTransfer: the leader
// or the remote-start wait, the preamble, the blocks (shown at 110-1200
// baud) or the raw bytes, the trailer; it returns when the last byte has
// left. ESC throws TransferAborted. Blocks go through line.send, which
// OpenTransferPort builds for the tape code; a caller with tables of its own
// sets it in its work before calling this.
void PunchOnLine(Platform& p, TransferLine& line, const TapeProgram& program);

// The whole punch with the settings of the two menus (tape code, baud rate,
// remote start). The screen is left as the punch left it.
PunchResult PunchProgram(Platform& p, const TransferSettings& settings, const PunchSource& source);

// Main-menu choice 3 (serialDevice "COM2:" for its Alt variant): the tape-code
// menu, the baud-rate menu, the directory browser in punch mode, the punch.
// A program that is not on disk goes back to the browser. Returns when done,
// on ESC, or when the browser is left; the caller shows the main menu.
void PunchFromMenu(Platform& p, const ProgramStore& store, const BrowserOptions& browser,
                   const std::string& serialDevice);

// The editor's output menu, item 3 (Alt-3 for "COM2:"): the menus (with
// "RETURN TO PROGRAM"), then the punch of the editor's output range (its
// number and name are the program's). Returns to the editor.
void PunchFromEditor(Platform& p, ProgramSource range, const std::string& serialDevice);

}  // namespace ncw
