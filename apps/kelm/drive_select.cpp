// Where the programming system works: the current directory of the current
// drive, shown as the data path, listed by the file display and changed there.
#include <cmath>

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
  p.dos->CurrentDir(letter, dir);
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
  if (letter) p.dos->SelectDrive(letter);
  bool driveOnly = letter && text.size() == 2;
  if (!driveOnly) p.dos->ChangeDir(text);  // a directory that does not exist changes nothing
  DetermineCurrentPath(p, settings);
}

namespace {

// One name of the listing in the form of the PC's own: the name padded to
// eight, then the point and the extension padded to three.
std::string ListingName(const std::string& name, bool dir) {
  std::string base = name, ext;
  size_t dot = name.find('.');
  if (dot != std::string::npos && dot > 0) {
    base = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
  std::string out = PadRight(base, 8) + (ext.empty() ? " " : ".") + PadRight(ext, 3);
  if (dir) out += "<DIR>";
  return out;
}

}  // namespace

void FileDisplay(Platform& p, KelmSettings& settings) {
  Screen& s = p.screen;
  s.Cls();
  std::vector<std::string> files, dirs;
  int err = p.dos->List("*.*", files);
  if (!err) p.dos->ListDirs("*.*", dirs);
  if (err || (files.empty() && dirs.empty())) {
    s.Locate(s.CursorRow(), 35);
    s.PrintLine("DISK EMPTY");
  } else {
    s.PrintLine(settings.DataPath);
    std::vector<std::string> entries;
    for (const auto& d : dirs) entries.push_back(ListingName(d, true));
    for (const auto& f : files) entries.push_back(ListingName(f, false));
    // Names in columns of 18, four to a row.
    constexpr size_t kWidth = 18;
    std::string line;
    for (const auto& e : entries) {
      std::string cell = PadRight(e, kWidth);
      if (line.size() + cell.size() > 78) {
        s.PrintLine(line);
        line.clear();
      }
      line += cell;
    }
    if (!line.empty()) s.PrintLine(line);
    s.PrintLine(NumText(static_cast<double>(p.dos->FreeBytes(p.dos->CurrentDrive()))) + " Bytes free");
  }
  s.PrintLine();
  std::string now = "DRIVE IS NOW: " + settings.DataPath;
  s.Locate(s.CursorRow(), static_cast<int>(std::floor(39 - static_cast<double>(now.size()) / 2 + 0.5)));
  s.PrintLine(now);
  s.PrintLine();
  s.Locate(s.CursorRow(), 29);
  s.PrintLine("CHANGE DRIVE ?  (Y/N)");
  if (AskYesNo(p) == 'N') return;
  s.PrintLine();
  s.Locate(s.CursorRow(), 25);
  std::string text = LineInput(p, "Enter [drive:] + [path] ");
  s.ShowCursor(false);
  if (text.empty()) return;
  SetPath(p, settings, text);
}

}  // namespace ncw::kelm
