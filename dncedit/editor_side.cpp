/*
 * Lends the editor menu the host's punch, load and output routines for one visit, then takes them
 * back when the menu returns.
 */
#include "dncedit/editor_side.h"

#include "dncedit/punch_load.h"
#include "platform/keys.h"

namespace ncw {

void RunEditorSide(DncHost& h, StationSettings& settings) {
  Platform& p = *h.p;
  p.screen.SetAttr(kNormalAttr);
  p.screen.Cls();
  p.EnableTraps(false);
  // Inside the menus F9 starts a transfer and F10 leaves, so both are read as plain keys.
  p.SetTrap(keys::kF9, false);
  p.SetTrap(keys::kF10, false);
  // Set afresh from the host on each visit, while drivePrefix carries over.
  settings.quotedFormat = h.config.quotedFormat;
  settings.punch = [&h](Platform&, StationSettings& s) { PunchFromDisk(h, s); };
  settings.load = [&h](Platform&, StationSettings& s) { LoadFromMachine(h, s); };
  settings.outputFromEditor = [&h](Platform&, StationSettings& s, EditSession& e) { return PunchFromEditor(h, s, e); };
  RunEditorMenu(p, settings);
  // The hooks hold the host: they go with this visit.
  settings.punch = nullptr;
  settings.load = nullptr;
  settings.outputFromEditor = nullptr;
}

}  // namespace ncw
