// The toolpath picture of a program or of any of its versions on a machine
// of the disk's machine files, drawn by the plot's own interpreter without an
// operator (plot/plot_run.h), and two of them laid over each other in two
// colours. A program the checker faults is drawn up to its first fault,
// which is handed back with the picture.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "plot/plot_run.h"
#include "shop/versions.h"

namespace ncw::shop {

struct ToolpathRequest {
  std::string number;    // the program, four digits
  int version = 0;       // 0: the program as it stands
  int overVersion = -1;  // the one laid over it (0: as it stands); -1: none
  std::string machine;   // the machine file's name without "MDF-"
  int plane = 1;         // a mill's view: 1 X-Y, 2 X-Z, 3 Y-Z (a lathe has one)
};

// The colours of the first picture and of the one laid over it.
inline constexpr Rgb kFirstColour{80, 200, 255}, kOverColour{255, 150, 40};

struct ToolpathSide {
  int version = 0;
  bool completed = false;
  bool tooLarge = false;
  std::optional<PlotFault> fault;
};

struct ToolpathResult {
  std::optional<Failure> failure;  // the program or a version is not there
  std::string noMachine;           // the machine file named cannot be had: why
  std::string png;
  std::vector<ToolpathSide> sides;  // the first, then the one laid over it
};

ToolpathResult DrawToolpath(Dos& dos, const ProgramStore& store, const ToolpathRequest& request);

// The machines of the disk: the names of its machine files without "MDF-".
std::vector<std::string> MachineNames(Dos& dos);

}  // namespace ncw::shop
