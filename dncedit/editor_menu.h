// The DNC host's editor side: its own menu, reached from the scanning loop
// with F10, over the same program editor, directory browser, printing and
// erasing that the programming system uses, working on a data drive chosen
// here. What the editor does differently on this side is the EditorConfig
// built by StationEditorConfig.
#pragma once

#include <functional>
#include <string>

#include "editor/edit_buffer.h"
#include "platform/platform.h"
#include "platform/result.h"
#include "store/browser.h"
#include "store/program_store.h"

namespace ncw {

struct StationSettings {
  // "" (the default drive) or a letter A-F and ":"; put before every file name.
  std::string drivePrefix;
  // Programs are stored as quoted lines with their header; otherwise as the
  // blocks alone, each followed by a CR.
  bool quotedFormat = true;
  // Menu entries 3 and 4 (punching and loading through the port controller)
  // and the editor's output menu entry 3. An empty function: the entry shows
  // nothing and comes back.
  std::function<void(Platform&, StationSettings&)> punch;
  std::function<void(Platform&, StationSettings&)> load;
  // outputFromEditor: true when the output menu comes back after it (a
  // transfer ran), false for the editing screen (ESC before it began).
  std::function<bool(Platform&, StationSettings&, EditSession&)> outputFromEditor;
};

// A cleared screen in this side's colours, cursor hidden.
void ClearStationScreen(Platform& p);

// The browser as this side shows it, on the data drive.
BrowserOptions StationBrowser(const StationSettings& settings, BrowserMode mode);

// A program file as it stands on the disk in the storing format: the header
// line and quoted blocks, or the blocks each ended by a CR.
std::string FileForm(StoreFormat format, const std::string& number, const std::string& name,
                     const std::vector<std::string>& blocks);

// The refusal of a program that would pass the editor's limits:
// "YOU ARE TRYING TO EXCEED MEMORY CAPACITY" and the limits' message on a
// cleared screen, the error tone and the refusal pause.
void RefuseOverCapacity(Platform& p, const EditorLimits& limits);

// The store of the data drive.
ProgramStore StationStore(Platform& p, const StationSettings& settings);

// The editor as this side runs it: the station's limits, output menu, key
// labels on the platform's label line, fixed colours, storing format and the
// print and output hooks of its output menu. Entry 4 of the output menu (the
// drive display, after which the store follows the drive) is set by
// RunEditorMenu, which owns the configuration for the editor run.
EditorConfig StationEditorConfig(Platform& p, StationSettings& settings);

// Runs the editor menu until F10 is pressed there; the caller goes back to
// scanning. Sets Caps Lock and empties the function-key labels.
void RunEditorMenu(Platform& p, StationSettings& settings);

// Menu entry 6 and output menu entry 4: the files of the data drive and the
// question to change it (only a capital A-F is taken as the new drive).
void ShowFilesAndDrive(Platform& p, StationSettings& settings);

// Menu entry 2: the browser, the paper question, the printer preparation and
// the print of the chosen program from the disk.
void PrintFromDiskMenu(Platform& p, StationSettings& settings);

// Menu entry 5: erase one program, erase all, or append two.
void EraseOrAppendMenu(Platform& p, StationSettings& settings);

// Erases every program listed in CONTENTS and leaves CONTENTS empty. 0 or
// the first disk error.
Status EraseAllPrograms(const ProgramStore& store);

// Appends the blocks of program `second` to program `first` (both read, and
// the first stored whole, as the editor reads and stores them; its record
// brought up to date), then erases `second`. Nothing is changed when the
// result would pass the editor's limits (returns -1) or when storing the
// first fails (its error); a failure to erase the second leaves it in place.
Status AppendPrograms(const ProgramStore& store, const std::string& first, const std::string& second,
                      const EditorConfig& editor);

}  // namespace ncw
