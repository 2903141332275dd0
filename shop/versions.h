// Reading the versions of the shop's programs: a program's history, the text
// of a version, two versions compared block by block, and a version stored
// back. Plain functions that return values, which every front end prints in
// its own form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "store/program_store.h"
#include "store/versions.h"

namespace ncw::shop {

// Why a request cannot be answered; every one is told to the user as it is.
enum class Refusal {
  None,
  BadNumber,       // not one to four digits
  OutsideData,     // a path that would leave the data directory
  NoSuchProgram,   // neither a program nor a version of it
  NoSuchVersion,   // the program has no version of that number
  NoProgramFile,   // the version kept a record only: there is no text to show or store
  DamagedHistory,  // the program's folder holds files that are not versions
  DiskError,       // the disk failed: `status` says how
};

struct Failure {
  Refusal why = Refusal::None;
  std::string subject;  // the number, version or file concerned
  Status status;        // the disk's error for DiskError
};

// A program number as typed: one to four digits, padded to four; else the
// refusal (a number with letters, a path).
std::optional<Failure> CheckNumber(std::string_view typed, std::string& number);
// A version as typed: a whole number from 1.
std::optional<Failure> CheckVersionNumber(std::string_view typed, int& version);

// The program as it stands now.
struct Current {
  std::optional<DirRecord> record;
  std::optional<std::string> file;
};

struct History {
  std::string number;
  Current current;
  std::vector<Version> versions;  // newest first
  std::vector<std::string> damaged;
};

struct HistoryResult {
  std::optional<Failure> failure;
  History history;
};
// A program's history; a damaged folder is refused, naming the first file
// that is not a version (history.damaged names them all).
HistoryResult ReadHistory(const ProgramStore& store, std::string_view number);

// One text to compare or show: the current program (version 0) or a version.
struct Text {
  int version = 0;
  std::optional<DirRecord> record;
  std::string file;
  std::string time;  // of a version: when it was replaced
};
struct TextResult {
  std::optional<Failure> failure;
  Text text;
};
// Version 0 is the program as it stands.
TextResult ReadText(const ProgramStore& store, std::string_view number, int version);

// Two texts block by block in the form of diff -u: hunks of changed blocks
// with up to three unchanged ones around them. The header line of a program
// counts as its first line.
struct DiffOptions {
  bool ignoreSequenceNumbers = false;  // N words and spacing do not count
};
struct DiffLine {
  char mark = ' ';  // ' ' unchanged, '-' only in the first, '+' only in the second
  std::string text;
};
struct Hunk {
  long fromStart = 0, fromCount = 0, toStart = 0, toCount = 0;
  std::vector<DiffLine> lines;
};
std::vector<Hunk> DiffTexts(const std::string& from, const std::string& to, const DiffOptions& options);
// A block as it is compared without its sequence numbers: no N word, no spaces or tabs.
std::string WithoutSequenceNumbers(std::string_view block);

// One program of the directory: its CONTENTS record, its file's length and
// how many versions are kept of it.
struct ProgramEntry {
  std::string number;
  std::optional<DirRecord> record;
  std::optional<uint64_t> bytes;  // none: there is no program file
  size_t versions = 0;
};
struct ProgramList {
  std::vector<ProgramEntry> programs;  // by number
  Status failure;                      // CONTENTS or the directory could not be read
};
// Every program that has a record, a program file or kept versions.
ProgramList ListPrograms(const ProgramStore& store);

struct RestoreResult {
  std::optional<Failure> failure;
  Text restored;       // the version stored back
  int replacedAs = 0;  // the version the program it replaced became (0: there was none)
};
// Stores the version back through the store's transaction, under its record's
// name and count; what it replaces becomes a version in turn.
RestoreResult RestoreVersion(const ProgramStore& store, std::string_view number, int version);

}  // namespace ncw::shop
