// Where the programming system works: the current directory of the current
// drive, shown as the data path, listed by the file display and changed there.
#include <cmath>
#include <tuple>

#include "apps/kelm/kelm.h"
#include "common/text.h"
#include "store/program_store.h"

namespace ncw::kelm {

void DetermineCurrentPath(Platform& p, KelmSettings& settings) {
  char letter = p.dos->CurrentDrive();
  if (!ProbeDrive(*p.dos, letter)) {
    settings.DataPath = "DEFAULT";
    return;
  }
  std::string dir;
  std::ignore = p.dos->CurrentDir(letter, dir);  // the drive was just found ready
  settings.DataPath = std::string(1, letter) + ":\\" + dir;
}

void SetPath(Platform& p, KelmSettings& settings, const std::string& text) {
  std::string previous = settings.DataPath;
  settings.DataPath = text;
  char letter = 0;
  if (text.size() >= 2 && text[1] == ':') {
    char c = text[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c >= 'A' && c <= 'Z') letter = c;
  }
  if (!ProbeDrive(*p.dos, letter)) {
    // An unready drive never becomes current.
    settings.DataPath = previous;
    return;
  }
  if (letter) std::ignore = p.dos->SelectDrive(letter);  // a ready drive is always mapped
  bool driveOnly = letter && text.size() == 2;
  if (!driveOnly) std::ignore = p.dos->ChangeDir(text);  // a directory that does not exist changes nothing
  DetermineCurrentPath(p, settings);
}

void FileDisplay(Platform& p, KelmSettings& settings) {
  Screen& s = p.screen;
  if (FileListingDriveQuestion(p, "*.*", settings.DataPath, settings.DataPath) == 'N') return;
  s.PrintLine();
  s.Locate(s.CursorRow(), 25);
  std::string text = LineInput(p, "Enter [drive:] + [path] ");
  s.ShowCursor(false);
  if (text.empty()) return;
  SetPath(p, settings, text);
}

}  // namespace ncw::kelm
