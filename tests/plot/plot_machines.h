// Machines of the plot tests.
#pragma once

#include "machine/machine_file.h"

namespace ncw::test {

// A mill: X and Y from 0 to 20 inch with home at 0; Z from -10 to 0 with
// home at the top. Increments of .0001 inch (one tenth each).
inline MachineData Mill() {
  MachineData m;
  m.machineType = "1";
  m.rapidX = m.rapidY = m.rapidZ = "400";
  m.rapidPath = "2";
  m.accelX = m.accelY = m.accelZ = "60";
  m.toolOffsets = "20";
  m.toolCount = "10";
  m.toolChangeTime = "6";
  m.illegalAddresses = "BQ";
  m.negativeAddresses = "XYZIJKR";
  m.decimalAddresses = "XYZIJKRF";
  m.noPointMeaning = "1";
  m.incrementInch = "2";
  m.incrementMetric = "2";
  m.limitPlusX = "20";
  m.limitMinusX = "0";
  m.limitPlusY = "20";
  m.limitMinusY = "0";
  m.limitPlusZ = "0";
  m.limitMinusZ = "10";
  m.gCodeGroups[0] = "042892";
  m.gCodeGroups[1] = "00010203";
  m.gCodeGroups[2] = "171819";
  m.gCodeGroups[3] = "9091";
  m.gCodeGroups[6] = "2021";
  m.gCodeGroups[9] = "80818283848586878889";
  m.gCodeGroups[10] = "9899";
  m.powerUpMotion = "1";
  m.powerUpDistance = "1";
  m.powerUpUnits = "1";
  m.mCodes = "0003040530";
  m.feedScale = "1";
  m.powerUpFeedMode = "1";
  return m;
}

// A front-post lathe with diameter programming: X 0 to 5 inch (radius),
// Z -10 to 0; feed per revolution at power-up.
inline MachineData Lathe() {
  MachineData m = Mill();
  m.machineType = "2";
  m.xProgramming = "1";
  m.limitPlusX = "5";
  m.negativeAddresses = "XZUWIKR";
  m.decimalAddresses = "XZUWIKRF";
  m.gCodeGroups[1] = "00010203323390";
  m.gCodeGroups[2] = "9697";
  m.gCodeGroups[0] = "042850";
  m.powerUpFeedMode = "2";
  return m;
}

}  // namespace ncw::test
