// Punching and loading on the editor side: through the DNC host's one line
// and the port controller, in one of the host's tape codes or the 0-255 code,
// to or from the machine port chosen with F1-F8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dnc/host.h"
#include "dncedit/editor_menu.h"
#include "editor/edit_buffer.h"

namespace ncw {

// The tape code chosen from the menu (1-5) and what follows from it.
struct StationCode {
  int choice = 1;
  int column = 0;          // the host's send column (choice - 1); 0 for the 0-255 code
  bool binary = false;     // the 0-255 code: every character passes unchanged
  std::string endOfBlock;  // LF for EIA, CR LF otherwise
  int receiveColumn = 0;   // EIA for choice 4
};
StationCode StationCodeOf(int choice);

// The tape-code menu. Empty on ESC.
std::optional<StationCode> ChooseStationCode(Platform& p, bool fromEditor);

// The port screen: F1-F8 make a port current (and select it on the
// controller), F9 starts, Alt+F9 starts a punch with remote start (for a load
// it starts like F9), ESC goes back.
enum class PortStart { Back, Start, RemoteStart };
PortStart ChooseStationPort(DncHost& h, bool punch, bool fromEditor);

// The station's tape framing in the chosen code: the feed and "%" of the
// host's send table (none in the 0-255 code), a DC2 opening the leader, 20
// feed characters after its "%" and opening the trailer, and the trailer's
// closing DC4 (the controller passes it on with the next byte the host
// writes, which is no command letter).
TapeFraming StationFraming(const DncHost& h, const StationCode& code);
// The leader before a punched program (number and MM-DD-YYYY date shown in the
// tape font) and the trailer after it, in the station's framing.
std::string StationLeader(const DncHost& h, const StationCode& code, std::string_view number, std::string_view date);
std::string StationTrailer(const DncHost& h, const StationCode& code, bool remoteStart);

// Menu entry 3: a program from the data drive. Output menu entry 3: the
// program in the edit buffer. Menu entry 4: a program from a machine, stored
// on the data drive.
void PunchFromDisk(DncHost& h, StationSettings& settings);
// PunchFromEditor: true when the punch began (the output menu follows),
// false on ESC at the tape code or port screen (back to editing).
bool PunchFromEditor(DncHost& h, StationSettings& settings, EditSession& session);
void LoadFromMachine(DncHost& h, StationSettings& settings);

inline constexpr std::string_view kDeviceStuckText = "Device won't accept data";

}  // namespace ncw
