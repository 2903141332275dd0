// The mode keys of the DNC host and direct terminal mode. F9 and F10 are
// keyboard traps: a trapped key unwinds whatever the host was doing to
// RunDncHost, the one loop that owns the traps, which goes on in the other
// mode. Nothing ever returns into the interrupted work and the stack never
// grows: scanning, terminal mode and the way back are steps of that loop.
#pragma once

#include <optional>
#include <string>

#include "dnc/host.h"
#include "dnc/scan.h"
#include "platform/keys.h"

namespace ncw {

// What a key puts on the line in terminal mode, and the port it makes
// current (0: none): a character key its even-parity code with bit 7 cleared,
// F1-F8 the port's select string, F10 the buffer dump, Shift+F1 to Shift+F10
// the pair strings (Shift+F10 the empty one); other extended keys nothing.
struct TerminalKey {
  std::string text;
  int port = 0;
  bool echo = false;  // a character key: echoed at the cursor
};
TerminalKey PrepareTerminalKey(const DncHost& h, Key k);

// Shows bytes at the cursor as terminal mode does: bit 7 cleared, line feeds
// left out, a carriage return as a line break; the screen scrolls at row 24.
void ShowTerminalText(Platform& p, std::string_view bytes, uint8_t attr);

// F9 while scanning: the terminal screen, F10 off.
void EnterTerminalMode(DncHost& h);
// Runs until F9 (a KeyTrapped). An error of the line is shown as "Error #"
// and the number, and the loop starts over.
[[noreturn]] void TerminalLoop(DncHost& h);
// F9 in terminal mode.
void LeaveTerminalMode(DncHost& h);
// The way back to scanning from terminal mode (and the editor station): the
// legend and traps, the controller's buffers cleared (which leaves port 8
// current), and the loop entered afresh in the mode it had (start menu or
// scanning).
void LeaveToScanning(DncHost& h, ScanState& st);

// The host from the end of its start-up: the scanning loop with its start
// menu, terminal mode on F9 and back, the editor station's key F10. Returns
// the exit status (0 when the operator exits from the start menu). A fault
// from before the fatal-error handler was in force (`startFault`) goes to the
// handler once the scanning screen stands.
int RunDncHost(DncHost& h, std::optional<HostFault> startFault = std::nullopt);

// Shown on row 20 when F10 is pressed: this host has no editor station.
inline constexpr std::string_view kNoEditorText = "The editor station is not available in this TORVAL";

}  // namespace ncw
