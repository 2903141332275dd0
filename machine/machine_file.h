// The machine data file: 47 text items describing one machine-and-control
// combination, stored as "MDF-" + a four-character machine name in the current
// directory of the current drive (older files: "MDF " + name). The machine data
// program writes these files; the programming system reads them for its check
// and plot runs.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/result.h"

namespace ncw {

constexpr int kMachineItems = 47;
constexpr int kGCodeGroups = 16;

// The 47 items, each held as text exactly as it stands on its line of the file.
// Item numbers 1-47 are the line numbers; Item(n) reaches an item by number.
struct MachineData {
  std::string machineType;                            // 1  "1" mill; "2" lathe, front post; "3"/"4" lathe, rear post
  std::string xProgramming;                           // 2  "1" diameter, "2" radius (lathes)
  std::string rapidX;                                 // 3  inches per minute
  std::string rapidY;                                 // 4  (mills)
  std::string rapidZ;                                 // 5
  std::string rapidPath;                              // 6  "1" not interpolated, "2" straight lines
  std::string accelX;                                 // 7  milliseconds
  std::string accelY;                                 // 8  (mills)
  std::string accelZ;                                 // 9
  std::string toolOffsets;                            // 10 number of tool offsets
  std::string toolCount;                              // 11 number of tools
  std::string toolChangeTime;                         // 12 seconds
  std::string tCodeMeaning;                           // 13 "1" tool only, "2" last digit offset, "3" last two digits
  std::string illegalAddresses;                       // 14 letters
  std::string negativeAddresses;                      // 15 letters
  std::string decimalAddresses;                       // 16 letters
  std::string noPointMeaning;                         // 17 "1" least increments, "2"/"3" leading-zero methods
  std::string incrementInch;                          // 18 "1" .001, "2" .0001, "3" .00001
  std::string incrementMetric;                        // 19 "1" .01 mm, "2" .001 mm, "3" .0001 mm
  std::string limitPlusX;                             // 20 inches from machine home
  std::string limitMinusX;                            // 21
  std::string limitPlusY;                             // 22 (mills)
  std::string limitMinusY;                            // 23 (mills)
  std::string limitPlusZ;                             // 24
  std::string limitMinusZ;                            // 25
  std::array<std::string, kGCodeGroups> gCodeGroups;  // 26-41 code lists of groups 0-15
  std::string powerUpMotion;                          // 42 "1" G00, "2" G01
  std::string powerUpDistance;                        // 43 "1" G90, "2" G91
  std::string powerUpUnits;                           // 44 "1" inch, "2" metric, "3" must be specified
  std::string mCodes;                                 // 45 code list
  std::string feedScale;                              // 46 "1".."4": F 1 = 1, .1, .01, .001 inch/min
  std::string powerUpFeedMode;                        // 47 "1" per minute, "2" per revolution (lathes)

  // Item by its number 1-47.
  std::string& Item(int number);
  const std::string& Item(int number) const;
  void Clear() { *this = MachineData{}; }
  bool operator==(const MachineData&) const = default;
};

// A mill is a machine whose item 1 is "1"; every other machine counts as a lathe.
bool IsMill(const MachineData& data);

// Readers' conversions of an item.
// choice: the item is exactly the digit of the answer ("1", "2", ...).
bool ChoiceIs(std::string_view item, int answer);
// number: the value of the leading numeric part; an empty item gives 0.
double ItemNumber(std::string_view item);
// number, as a whole number within low..high: the value's whole part, or the
// nearer bound for a value beyond them.
int ItemWhole(std::string_view item, int low, int high);
// travel limit: the distance as a positive number.
double TravelLimit(std::string_view item);
// travel limit in tenths (0.0001 inch), to the nearest tenth.
double TravelTenths(std::string_view item);
// letters: whether the address letter is in the run of letters.
bool HasAddress(std::string_view letters, char letter);
// code list: the two-digit codes, in order ("042829" -> "04", "28", "29"); an
// odd last digit stands alone.
std::vector<std::string> CodeList(std::string_view item);
// Whether the code (0-99) is in the code list.
bool InCodeList(std::string_view item, int code);

// File names of a machine name.
std::string MachineFileName(std::string_view machineName);        // "MDF-" + name
std::string LegacyMachineFileName(std::string_view machineName);  // "MDF " + name
// A machine name is taken literally as part of a file name: it may not hold a
// wildcard, a path separator, a drive colon or a control character.
bool PlainMachineName(std::string_view machineName);

// The file's text: 47 lines, each ended by CR LF, then the end-of-file byte 26.
std::string MachineFileText(const MachineData& data);
// Reads items from a file's text, one per line, up to 47, stopping at byte 26
// or the end of the text. Returns how many lines were read.
int ParseMachineFile(std::string_view bytes, MachineData& data);

// Names of all files matching "MDF?????", sorted; empty when there is none.
std::vector<std::string> ListMachineFiles(Dos& dos);

// Reads "MDF-" + name, or, only when that file does not exist, "MDF " + name
// (then *fromLegacy is set). A missing file gives all items empty, a short one
// the items it holds and the rest empty.
MachineData ReadMachineFile(Dos& dos, std::string_view machineName, bool* fromLegacy = nullptr);

// Stores the items as "MDF-" + name, atomically (a failure leaves an old file
// as it was). A record read from a legacy file has its other-form files
// ("MDF?" + name other than "MDF-" + name) removed once the new file stands.
// Returns 0 or the platform error number.
Status WriteMachineFile(Dos& dos, std::string_view machineName, const MachineData& data, bool fromLegacy);

// Deletes every file matching "MDF?" + name (both forms). Returns 0, or
// kFileNotFound when nothing matched, or another platform error number.
Status EraseMachineFile(Dos& dos, std::string_view machineName);

// For the check and plot runs: text beginning with "MDF" is the complete file
// name; any other text opens the first file (in sorted order) matching
// "MDF?" + text. Returns 0, or kFileNotFound when there is no such file or it
// holds fewer than 47 lines (or another platform error number).
Status OpenMachineFileForCheck(Dos& dos, std::string_view text, MachineData& data);

}  // namespace ncw
