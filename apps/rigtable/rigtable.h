// The machine data program: a dialog that creates, edits and erases machine
// data files, one question per item, and starts the programming system again
// when the user is done.
#pragma once

#include <string>
#include <string_view>

#include "apps/rigtable/questions.h"
#include "machine/machine_file.h"
#include "platform/platform.h"

namespace ncw {

// What the dialog holds while a machine is being entered or edited.
struct RigtableSession {
  MachineData data;
  std::string machineName;
  bool fromLegacy = false;
  int item = 1;         // the question on screen, 1-47
  int groupNumber = 2;  // the G-code group of the common group question
};

// Runs the program from its start screen. Returns the exit status when the
// user returns to the operating system; starting the programming system ends
// the program in its place.
int RunRigtable(Platform& p);

// Starts the programming system in place of this program: "kelm", then
// "kelmp", then the insert-disk prompt until a start succeeds. Returns only
// when a launcher reports a successful start without replacing the process.
void StartMainProgram(Platform& p);

// The question loop over items 1-47, with old data offered for keeping.
// Returns false when the user typed "%" (to leave for the programming system).
bool QuestionLoop(Platform& p, RigtableSession& s);

// A typed reply as it is stored: letters in upper case, and only the
// characters . / 0-9 A-Z and % kept.
std::string CleanReply(std::string_view reply);

// The low attention tone, and a fixed pause standing for a counted loop.
void Tone(Platform& p);
void CountPause(Platform& p, int count);

}  // namespace ncw
