/*
 * Draws one or two versions of a program on a named machine and combines the screens into one PNG.
 * DrawToolpath checks the machine and plane first, then reads and draws each version through
 * DrawOne with the same session, and gives the screens to PlanesPng as coloured layers. A fault in
 * a program is recorded in its side and does not stop the picture; a version that cannot be read
 * ends the request.
 */
#include "shop/toolpath.h"

#include "checker/check_run.h"
#include "machine/machine_file.h"
#include "store/program_source.h"

namespace ncw::shop {
namespace {

// One version drawn on a screen of its own.
ToolpathSide DrawOne(const CheckSession& session, const std::string& file, int plane, Screen& screen) {
  const ProgramText text = ParseProgram(file);
  std::vector<std::string> blocks;
  blocks.reserve(text.blocks.size() + 1);
  // Index 0 is kept for the header, empty if there is none, so program block n stands at index n:
  // three blocks make four entries and the range 0 to 3.
  blocks.push_back(text.hadHeader ? text.header : std::string());
  blocks.insert(blocks.end(), text.blocks.begin(), text.blocks.end());
  Platform p;
  CheckRun run;
  run.mode = RunMode::Plot;
  SetUpContext(run, session);
  run.source = ProgramSource::Range(blocks, 0, static_cast<int>(blocks.size()) - 1, HeaderUse::Given);
  run.source.programNumber = text.hadHeader ? text.header : std::string();
  // The requested plane counts only for a mill; other machines get 4 or 5 by their type.
  const int orientation =
      IsMill(session.machine)
          ? plane
          : (ChoiceIs(session.machine.machineType, 2) || ChoiceIs(session.machine.machineType, 4) ? 4 : 5);
  const UnattendedPlot plot = PlotUnattended(p, run, orientation, ToolLengthMethod::OffsetsOnly);
  screen = p.screen;
  ToolpathSide side;
  side.completed = plot.completed;
  side.tooLarge = plot.tooLarge || text.lineTooLong;
  side.fault = plot.fault;
  return side;
}

}  // namespace

std::vector<std::string> MachineNames(Dos& dos) {
  std::vector<std::string> names;
  for (const std::string& file : ListMachineFiles(dos))
    if (file.size() > 4 && file[3] == '-') names.push_back(file.substr(4));
  return names;
}

ToolpathResult DrawToolpath(Dos& dos, const ProgramStore& store, const ToolpathRequest& request) {
  ToolpathResult out;
  CheckSession session;
  session.machineFileName = request.machine;
  if (!PlainMachineName(request.machine)) {
    out.noMachine = "'" + request.machine + "' is no machine name";
    return out;
  }
  session.machine = ReadMachineFile(dos, request.machine);
  if (!session.Loaded()) {
    out.noMachine = "there is no machine file " + MachineFileName(request.machine);
    return out;
  }
  if (request.plane < 1 || request.plane > 3) {
    out.noMachine = "a plane is 1 (X-Y), 2 (X-Z) or 3 (Y-Z)";
    return out;
  }
  std::vector<int> versions = {request.version};
  // Tests for >= 0 because 0 is a real choice, the program as it stands.
  if (request.overVersion >= 0) versions.push_back(request.overVersion);
  // Sized once before drawing: the layers below hold pointers into this vector, so it must not
  // grow after they are taken.
  std::vector<Screen> screens(versions.size());
  for (size_t i = 0; i < versions.size(); ++i) {
    const TextResult t = ReadText(store, request.number, versions[i]);
    if (t.failure) {
      out.failure = t.failure;
      return out;
    }
    out.sides.push_back(DrawOne(session, t.text.file, request.plane, screens[i]));
    out.sides.back().version = versions[i];
  }
  std::vector<PlaneLayer> layers;
  const Rgb colours[] = {kFirstColour, kOverColour};
  for (size_t i = 0; i < screens.size(); ++i) layers.push_back({&screens[i], colours[i]});
  if (Status err = PlanesPng(layers, out.png); !err.Ok()) out.failure = Failure{Refusal::DiskError, "the picture", err};
  return out;
}

}  // namespace ncw::shop
