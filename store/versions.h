// The versions of the programs: every store or erase that replaces or removes
// a program keeps what it replaces, the program file and its CONTENTS
// record, with the change that replaced it (when, on which host, by which
// program and port, and what it was).
//
// They live in the hidden folder .NCW-VERSIONS of the data directory, one
// folder per program number (.NCW-VERSIONS/0012/), one file per version,
// named by its number and its writer: <6-digit version>.<writer>
// (000007.HOST.4711). Version numbers go up from 1 and are never used twice
// for a program. Up to KeptVersions() (NCW_VERSIONS, 20 by default) are kept
// of each program; the oldest go first, and the last one always stays.
//
// The transaction (store/transaction.h) keeps a version in its own steps,
// under the directory lock: before it decides, KeepVersion writes the
// program as it stands into the writer's hidden file .NCW-KEEP-<num>.<writer>;
// once the change is made, FileKeptVersion moves that file into the folder.
// A kept file of a transaction that was decided (its journal or erase mark
// is there) is filed by whoever finishes it; one of a transaction that never
// got so far is dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "store/program_store.h"

namespace ncw {

inline constexpr std::string_view kVersionsFolder = ".NCW-VERSIONS";
inline constexpr std::string_view kKeptVersionPrefix = ".NCW-KEEP-";
std::string KeptVersionName(std::string_view number, std::string_view writer);

// "stored", "edited", "loaded", "received", "erased", "appended", "restored".
std::string_view ChangeKindName(ChangeKind kind);
std::optional<ChangeKind> ChangeKindFromName(std::string_view name);

struct Version {
  int id = 0;            // its number among the program's versions
  std::string fileName;  // its file in the program's folder
  std::string time;      // "YYYY-MM-DD HH:MM:SS" of the change that replaced it
  std::string host;      // where that change was made
  std::string program;   // the program that made it
  int port = 0;          // the machine's port, 0 for none
  ChangeKind kind = ChangeKind::Stored;
  std::optional<DirRecord> record;  // the CONTENTS record it had, if any
  std::optional<std::string> file;  // the program file as it stood, if there was one
};

// A version file's text, and the version read back from it (none when the
// text is not a whole version file).
std::string FormatVersion(const Version& v);
std::optional<Version> ParseVersion(std::string_view bytes);

// Under the directory lock, in the transaction. KeepVersion writes the
// writer's kept file of the number from the program file as it stands and
// the record CONTENTS holds for it (as the transaction read it), with
// store.by and the time (nothing when neither exists); its name reaches the
// disk with the directory's flush that the transaction makes before it
// decides.
// FileKeptVersion moves it into the folder as the next version and drops the
// oldest beyond the bound; 0 when there is no kept file. DropKeptVersion
// deletes it; 0 when there is none.
Status KeepVersion(const ProgramStore& store, std::string_view number, std::string_view writer,
                   const DirRecord* record);
Status FileKeptVersion(const ProgramStore& store, std::string_view number, std::string_view writer);
Status DropKeptVersion(const ProgramStore& store, std::string_view number, std::string_view writer);

// The versions of a program, newest first, with the names of the files in its
// folder that are not versions (damaged or put there by hand). No folder: none.
struct VersionList {
  std::vector<Version> versions;
  std::vector<std::string> damaged;
};
Status ListVersions(const ProgramStore& store, std::string_view number, VersionList& list);

}  // namespace ncw
