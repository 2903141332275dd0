#include "apps/kelm/dispatch.h"

#include <tuple>

#include "checker/check_run.h"
#include "common/ui.h"
#include "editor/edit_buffer.h"
#include "plot/plot_run.h"
#include "print/print_program.h"
#include "store/browser.h"
#include "store/erase.h"
#include "store/program_source.h"
#include "store/program_store.h"
#include "tapeio/load.h"
#include "tapeio/punch.h"

namespace ncw::kelm {

namespace {

// Main menu choice 8: the machine data program takes this one's place.
void StartMachineData(Platform& p) {
  if (p.launcher->Exec("rigtable")) return;
  p.screen.Cls();
  p.screen.PutText(10, 26, "`RIGTABLE.EXE' FILE NOT FOUND");
  ErrorPause(p);
}

BrowserOptions Browser(const KelmSettings& settings, BrowserMode mode) {
  BrowserOptions options;
  options.mode = mode;
  options.palette = settings.Colours();
  options.pathText = settings.DataPath;
  return options;
}

// Main menu choice 1. The editor's output menu entry 4 is this program's file
// display, which may change the data path shown on row 1.
void Edit(Platform& p, KelmSettings& settings, const ProgramStore& store) {
  // The machine data of a check stays loaded until the editor is left for the menu.
  CheckSession machine;
  PlotMemory plotMemory;  // the plot's zoom and shifts, kept as long
  EditorConfig config;
  config.store = store;
  config.palette = settings.Colours();
  config.pathText = [&settings] { return settings.DataPath; };
  config.hooks.fileDisplay = [&settings](Platform& pl) { FileDisplay(pl, settings); };
  config.hooks.print = [](Platform& pl, EditSession& session) {
    ProgramSource range = EditorRange(session, HeaderUse::Dropped);
    PrintFromEditor(pl, range);
  };
  config.hooks.punch = [](Platform& pl, EditSession& session, const std::string& device) {
    PunchFromEditor(pl, EditorRange(session, HeaderUse::Dropped), device);
    return false;
  };
  config.hooks.check = [&machine, &settings](Platform& pl, EditSession& session) {
    CheckFromEditor(pl, EditorRange(session, HeaderUse::Given), machine, settings.Colours());
  };
  config.hooks.plot = [&machine, &plotMemory, &settings](Platform& pl, EditSession& session,
                                                         const std::string& device) {
    PlotFromEditor(pl, EditorRange(session, HeaderUse::Given), machine, plotMemory, device, settings.Colours());
  };
  EnterEditor(p, config);
}

}  // namespace

void Dispatch(Platform& p, KelmSettings& settings, const MenuChoice& choice) {
  // The programming system works in the current directory of the current drive.
  ProgramStore store{p.dos, "", {"kelm", 0, ChangeKind::Stored, p.clock}};
  switch (choice.choice) {
    case 1: Edit(p, settings, store); break;
    case 2: {
      BrowserOptions options = Browser(settings, BrowserMode::Print);
      options.askPaperPause = AskPaperPause;
      BrowseResult chosen = BrowseDirectory(p, store, options);
      if (chosen.chosen) PrintFromDisk(p, store, chosen);
      break;
    }
    case 3: PunchFromMenu(p, store, Browser(settings, BrowserMode::Punch), choice.SerialDevice); break;
    case 4: LoadFromMenu(p, store, Browser(settings, BrowserMode::Load), choice.SerialDevice); break;
    case 5: EraseProgram(p, store, Browser(settings, BrowserMode::Erase)); break;
    case 6: {
      CheckSession machine;
      CheckFromMenu(p, store, Browser(settings, BrowserMode::Check), machine);
      break;
    }
    case 7: {
      CheckSession machine;
      PlotFromMenu(p, store, Browser(settings, BrowserMode::Check), machine, choice.SerialDevice);
      break;
    }
    case 8: StartMachineData(p); break;
    case 0: FileDisplay(p, settings); break;
    default: break;
  }
  // The runs that print end and check their own jobs: this ends only what
  // one left open, and there is no screen left to tell it on.
  if (p.printer) std::ignore = p.printer->Close();
}

}  // namespace ncw::kelm
