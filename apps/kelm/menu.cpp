// Start-up and the main menu of the programming system, and the loop that
// dispatches every choice and gets control back when the chosen function ends.
#include "apps/kelm/dispatch.h"
#include "apps/kelm/kelm.h"
#include "common/text.h"
#include "common/ui.h"
#include "store/transaction.h"

namespace ncw::kelm {

namespace {

struct MenuLine {
  int row;
  const char* text;
};

constexpr MenuLine kMenu[] = {
    {7, "1    GENERATE OR EDIT PROGRAMS"}, {8, "2    PRINT HARD COPY ON PRINTER"},
    {9, "3    PUNCH PROGRAM VIA RS-232"},  {10, "4    LOAD PROGRAM VIA RS-232"},
    {11, "5    ERASE PROGRAM FROM DISK"},  {13, "6    CHECK PROGRAM FOR ERRORS"},
    {14, "7    CHECK DATA + SCREEN-PLOT"}, {15, "8    ENTER MACHINE DATA FILE"},
    {17, "9    EXIT & RETURN TO SYSTEM"},  {18, "0    DISPLAY FILES & SET DRIVE"},
};

void WritePathRow(Screen& s, const KelmSettings& settings) {
  std::string row = settings.DataPath;
  if (settings.ColoursChanged)
    row += "  COLOR =" + NumItem(settings.ForegroundColour) + NumItem(settings.BackgroundColour);
  s.PutText(1, 1, row);
}

}  // namespace

void StartUp(Platform& p, KelmSettings& settings) {
  Screen& s = p.screen;
  s.SetGraphicsMode(false);
  s.Color(7, 0);
  s.Cls();
  s.ShowCursor(false);
  s.PutText(5, 29, "KELM PROGRAMMING SYSTEM");
  DetermineCurrentPath(p, settings);
  // The title stays up for a moment.
  p.Pause(2000);
  settings.ForegroundColour = 7;
  settings.BackgroundColour = 0;
}

MenuChoice MainMenu(Platform& p, KelmSettings& settings) {
  Screen& s = p.screen;
  for (;;) {
    // Every entry starts from a clean text screen in the user's colours.
    s.SetGraphicsMode(false);
    s.ShowKeyLabels(false);
    s.Color(settings.ForegroundColour, settings.BackgroundColour);
    s.SetBorder(settings.BackgroundColour);
    s.Cls();
    WritePathRow(s, settings);
    bool colourAdapter = p.ColourAdapter();
    if (settings.ColoursChanged) {
      s.Cls();
      WritePathRow(s, settings);
    }
    if (settings.ForegroundColour == 0 && settings.BackgroundColour == 0) settings.ForegroundColour = 7;
    for (int k = 1; k <= 10; ++k) s.SetKeyLabel(k, "");

    s.ShowCursor(false);
    s.PutText(3, 38, "KELM");
    for (const auto& line : kMenu) s.PutText(line.row, 24, line.text);

    bool again = false;
    while (!again) {
      Key k = WaitKey(p);
      if (!k.IsExt()) {
        if (k.ch >= '0' && k.ch <= '9') return MenuChoice{k.ch - '0', "COM1:"};
        continue;
      }
      switch (k.scan) {
        case keys::kAlt3: return MenuChoice{3, "COM2:"};
        case keys::kAlt4: return MenuChoice{4, "COM2:"};
        case keys::kAlt7: return MenuChoice{7, "COM2:"};
        default: break;
      }
      if (!colourAdapter) continue;
      if (k.scan >= keys::kF1 && k.scan <= keys::kF8) {
        int colour = k.scan - keys::kF1;
        if (colour != settings.BackgroundColour) {
          settings.ForegroundColour = colour;
          settings.ColoursChanged = true;
          again = true;
        }
      } else if (k.scan >= keys::kShiftF1 && k.scan <= keys::kShiftF1 + 7) {
        int colour = k.scan - keys::kShiftF1;
        if (colour != settings.ForegroundColour) {
          settings.BackgroundColour = colour;
          settings.ColoursChanged = true;
          again = true;
        }
      }
    }
  }
}

int RunKelm(Platform& p) {
  KelmSettings settings;
  // Another station's lock on the data directory is shown, and ESC gives up.
  const KeyboardLockWait diskBusy(p);
  // A store or an erase cut short when the program last ran is finished or
  // undone before anything reads the disk. A disk that fails it is shown; a
  // drive that is not ready holds nothing to recover, and the menu shows it
  // as such.
  const int err = RecoverStore(ProgramStore{p.dos, ""});
  if (err && p.dos->DriveReady(p.dos->CurrentDrive())) {
    p.screen.Cls();
    ShowIoError(p, err, false);
  }
  StartUp(p, settings);
  for (;;) {
    MenuChoice choice = MainMenu(p, settings);
    if (choice.choice == 9) {
      p.screen.Color(7, 0);
      p.screen.Cls();
      p.Present();
      return 0;
    }
    // Each function runs on fresh working state and returns here; only the
    // settings survive.
    Dispatch(p, settings, choice);
  }
}

}  // namespace ncw::kelm
