// The programming system's top level: start-up, the main menu and its
// dispatch, drive and directory selection and the file display.
#pragma once

#include <string>

#include "common/ui.h"
#include "platform/platform.h"

namespace ncw::kelm {

// The only state that survives a return to the main menu.
struct KelmSettings {
  std::string DataPath;  // e.g. "C:\NC", "A:\"; "DEFAULT" when the drive was not ready
  int ForegroundColour = 7;
  int BackgroundColour = 0;
  bool ColoursChanged = false;

  Palette Colours() const { return Palette{ForegroundColour, BackgroundColour}; }
};

// What the user chose at the main menu: a digit 0-9 and the serial device for
// punching, loading and plotter output.
struct MenuChoice {
  int choice = 9;
  std::string SerialDevice = "COM1:";
};

// Title, current path, a short pause, default colours.
void StartUp(Platform& p, KelmSettings& settings);
// Shows the main menu and waits until a choice is made; colour keys are
// handled here (the menu is shown again with the new colours).
MenuChoice MainMenu(Platform& p, KelmSettings& settings);
// The whole program: start-up, then the menu loop until choice 9. Returns the
// exit status.
int RunKelm(Platform& p);

// Drive and directory selection.
void DetermineCurrentPath(Platform& p, KelmSettings& settings);
void SetPath(Platform& p, KelmSettings& settings, const std::string& text);
// Main menu choice 0 (and the editor's output menu entry 4).
void FileDisplay(Platform& p, KelmSettings& settings);

}  // namespace ncw::kelm
