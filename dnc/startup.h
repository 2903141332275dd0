// The DNC host's start-up: the screen, DNCDATA found on the current drive or
// on A: to F:, the port table and the code tables, the link to the port
// controller opened, the pacing computed, the controller picture and one
// sweep over the eight ports; then the scanning loop.
#pragma once

#include <string>
#include <string_view>

#include "dnc/host.h"

namespace ncw {

enum class StartUpEnd { Ready, Exit, NoDncData, LinkFailed };

// Steps of the start-up up to the scanning loop. Ready: `h` holds the
// configuration, the tables and the open link. NoDncData, Exit: the operator
// pressed ESC at the screen of a DNCDATA not found, or of one that is wrong.
// LinkFailed: the link could not be opened; the status is the platform's
// error number. With Ready, the status is 0 or the disk error of the store's
// recovery, which the scanning loop reports.
Result<StartUpEnd> StartUp(Platform& p, DncHost& h);

// The whole program: start-up, then the scanning loop until the operator
// exits. Returns the exit status; when the link cannot be opened, or no
// DNCDATA was found, it is 1 and `report` holds the text for the operator
// once the terminal is restored.
// `editorSide` is what F10 brings up while scanning (DncHost::editorSide).
int RunTorval(Platform& p, std::string& report, std::function<void(DncHost&)> editorSide = {});

// The report of a link that cannot be opened; for a device that is the
// system console (error 77) a second line names the setting to make.
std::string LinkFailureReport(std::string_view linkLine, int error);

// Where the sample DNCDATA is (`sampleDisk`, the installed sample disk): the
// line under the "not found" screen, and the report after it (with the
// setting that makes a copy drive C:).
std::string SampleHint(std::string_view sampleDisk);
std::string NoDncDataReport(std::string_view sampleDisk);

inline constexpr std::string_view kNotFoundText = "Configuration file DNCDATA not found on drives A thru F";
inline constexpr std::string_view kRestartText = "Press any key to restart -- Press ESC to exit to DOS";

// The sweep over the eight ports at start-up: each selected and given this
// long to answer; what comes back is thrown away.
constexpr int64_t kSweepWaitUnits = 1000;

}  // namespace ncw
