// Storing and erasing a program as one transaction on its file and its
// CONTENTS record, and the recovery that a program runs at start so that a
// store or an erase cut short by a crash ends in the old state or the new one.
//
// Several programs on several hosts may share one data directory (a disk on a
// file server). Every transaction runs under the directory lock and leaves
// hidden files of its own writer in the data directory while it works; the
// writer tag (SharedDisk::WriterTag, host name and process id) ends every name:
//   .NCW-PROG.<writer>          the new program file, complete, not yet in place;
//   .NCW-STORE.<writer>         the new CONTENTS record of the program being
//                               stored, and the writer's tag; once it exists
//                               the store is decided and is finished by
//                               recovery if the program dies;
//   .NCW-ERASE-<num>.<writer>   (empty) the erase of that number is decided;
//   .NCW-KEEP-<num>.<writer>    what the store or erase replaces, filed as a
//                               version once it is done (store/versions.h).
// A store writes .NCW-PROG, then .NCW-STORE, updates CONTENTS (read afresh
// under the lock), renames .NCW-PROG over the program file and deletes
// .NCW-STORE. An erase writes its marker, deletes the program file (which
// frees space on a full disk before CONTENTS is rewritten), removes the
// record and deletes the marker.
//
// Each reads CONTENTS once and lists the data directory once (the listing
// under the lock is kept, DosDrives::KeepListing). What reaches the disk
// when: every file's bytes before its rename; the directory once before the
// decision (the staged program and the kept version are there before the
// journal or the marker that names them decided), once for the decision
// itself (it is there before CONTENTS or the program file changes), and once
// before the journal or the marker goes (what it decided is there, as it
// finishes the change after a crash until then); the versions folder once
// for the version filed. The other renames wait for those flushes.
//
// A transaction finishes what an earlier one of its own writer left undone.
// Another writer's work is finished or dropped only once that writer is gone
// (SharedDisk::WriterGone: a writer holds a lock on each of its hidden files
// while it lives, which goes with its process): by recovery at the
// start of a program, and by a transaction that stores or erases the same
// number, which must not be undone by it later. While another writer that is
// not gone has undone work on the number, the store or erase is refused (75).
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "store/program_store.h"

namespace ncw {

// The points of a store at which the caller shows its screens.
enum class StoreStep {
  UpdatingDirectory,  // before CONTENTS is changed
  StoringProgram,     // before the program file is put in place
};

// Stores the program under the number: its file (the header line, then the
// blocks) and its CONTENTS record (name cut to 32 characters, count). Returns
// 0 or the platform error number; after an error the file and the record are
// both as they were before. onStep (may be empty) is called at each step.
Status StoreProgramFile(const ProgramStore& store, std::string_view number, std::string_view name, long count,
                        std::string_view header, const std::vector<std::string>& blocks,
                        const std::function<void(StoreStep)>& onStep = {});
// The same for a program file given as it is to stand on the disk (a program
// received byte for byte).
Status StoreProgramBytes(const ProgramStore& store, std::string_view number, std::string_view name, long count,
                         std::string_view file, const std::function<void(StoreStep)>& onStep = {});

// The same for a program file written piece by piece before it is stored (a
// program received line by line): OpenProgramStaging opens a staging file in
// the data directory, which the caller fills (DosStagingFile::Append) and
// StoreProgramStaged stores, under the lock, as the staged program file of
// the transaction. A staging file dropped or not stored is deleted; one left
// by a program that died is deleted by recovery.
//
// A store refused before it took the staging file (the lock not had, the
// number refused, a read-only file in the way) drops the file, or with
// RefusedStaging::Keep leaves it open and whole, so that the caller may store
// it again later (or drop it). Once taken, a refused file is always dropped.
enum class RefusedStaging { Drop, Keep };
Status OpenProgramStaging(const ProgramStore& store, DosStagingFile& file);
Status StoreProgramStaged(const ProgramStore& store, std::string_view number, std::string_view name, long count,
                          DosStagingFile& file, const std::function<void(StoreStep)>& onStep = {},
                          RefusedStaging refused = RefusedStaging::Drop);

// Removes the program's file and record, whichever exists. Returns 0 or the
// first disk error (never 53); works on a full disk.
Status EraseProgramFiles(const ProgramStore& store, std::string_view number);

// Run once by a program at start, for its data directory: finishes or undoes
// the transactions that a crash cut short and deletes the temporary files left
// by interrupted writes, of its own writer and of writers that are gone. The
// files of a writer still at work stay. 0 or the first disk error.
Status RecoverStore(const ProgramStore& store);

// The hidden names a transaction uses, for a writer tag.
std::string StagedProgramName(std::string_view writer);
std::string StoreJournalName(std::string_view writer);
std::string EraseMarkName(std::string_view number, std::string_view writer);
inline constexpr std::string_view kStagedProgramPrefix = ".NCW-PROG";
inline constexpr std::string_view kStoreJournalPrefix = ".NCW-STORE";
inline constexpr std::string_view kEraseMarkPrefix = ".NCW-ERASE-";
inline constexpr std::string_view kTemporaryPrefix = ".ncw-";  // the platform's atomic writes: .ncw-<n>.<writer>

}  // namespace ncw
