#include "store/transaction.h"

#include <optional>
#include <string>

#include "platform/errors.h"

namespace ncw {
namespace {

int IgnoreMissing(int err) { return err == kFileNotFound ? kOk : err; }

std::string EraseMark(std::string_view number) { return std::string(kEraseMarkPrefix) + std::string(number); }

// The record of a decided store that is not finished yet: 0 and the record
// (none when there is no such store), or the error that kept it from being read.
int PendingStore(const ProgramStore& store, std::optional<DirRecord>& record) {
  record.reset();
  std::string bytes;
  if (int err = IgnoreMissing(store.dos->ReadHidden(store.prefix, kStoreJournal, bytes))) return err;
  const std::vector<DirRecord> records = ParseDirectory(bytes);
  if (records.size() == 1 && ValidProgramNumber(records[0].number)) record = records[0];
  return kOk;
}

// A store that had written its record stands decided: its record goes into
// CONTENTS and its staged file, if it is still there, over the program file.
// Without a record the staged file is the rest of a store that never got that
// far and is deleted.
int FinishStore(const ProgramStore& store) {
  Dos& dos = *store.dos;
  if (!dos.HiddenExists(store.prefix, kStoreJournal))
    return IgnoreMissing(dos.DeleteHidden(store.prefix, kStagedProgram));
  std::optional<DirRecord> r;
  if (int err = PendingStore(store, r)) return err;
  if (r) {
    if (int err = UpdateDirectoryHeld(store, r->number, r->name, r->count)) return err;
    if (dos.HiddenExists(store.prefix, kStagedProgram))
      if (int err = dos.PublishHidden(store.prefix, kStagedProgram, ProgramFileName(r->number))) return err;
  } else if (int err = IgnoreMissing(dos.DeleteHidden(store.prefix, kStagedProgram))) {
    // A journal is written whole, so this is not one of ours: it names
    // nothing to finish.
    return err;
  }
  return IgnoreMissing(dos.DeleteHidden(store.prefix, kStoreJournal));
}

// Removes whatever is left of the file and the record of a decided erase.
int FinishErase(const ProgramStore& store, std::string_view number) {
  if (int err = IgnoreMissing(DeleteProgram(store, number))) return err;
  if (int err = IgnoreMissing(RemoveFromDirectoryHeld(store, number))) return err;
  return IgnoreMissing(store.dos->DeleteHidden(store.prefix, EraseMark(number)));
}

int FinishErases(const ProgramStore& store) {
  std::vector<std::string> marks;
  if (int err = store.dos->ListHidden(store.prefix, kEraseMarkPrefix, marks)) return err;
  int first = kOk;
  for (const std::string& mark : marks) {
    const std::string number = mark.substr(kEraseMarkPrefix.size());
    int err = ValidProgramNumber(number) ? FinishErase(store, number)
                                         : IgnoreMissing(store.dos->DeleteHidden(store.prefix, mark));
    if (!first) first = err;
  }
  return first;
}

// Under the directory lock: whatever an earlier transaction left undone.
int FinishInterrupted(const ProgramStore& store) {
  int first = FinishStore(store);
  int err = FinishErases(store);
  return first ? first : err;
}

int EraseNow(const ProgramStore& store, std::string_view number) {
  Dos& dos = *store.dos;
  // A number that cannot name a file can only have a record.
  if (!ValidProgramNumber(number)) return IgnoreMissing(RemoveFromDirectoryHeld(store, number));
  // A read-only CONTENTS or program refuses the erase before anything is deleted.
  if (int err = dos.CheckWritable(store.Name("CONTENTS"))) return err;
  if (int err = dos.CheckWritable(store.Name(ProgramFileName(number)))) return err;
  const std::string mark = EraseMark(number);
  // The mark is an empty file, which a full disk still takes.
  if (int err = dos.WriteHiddenAtomic(store.prefix, mark, "")) return err;
  // The file goes first: on a full disk its space is what lets CONTENTS be rewritten.
  if (int err = IgnoreMissing(DeleteProgram(store, number))) {
    dos.DeleteHidden(store.prefix, mark);
    return err;
  }
  // A failure from here on leaves the mark, and the erase is finished at the
  // next start or the next store or erase in this directory.
  if (int err = IgnoreMissing(RemoveFromDirectoryHeld(store, number))) return err;
  return IgnoreMissing(dos.DeleteHidden(store.prefix, mark));
}

}  // namespace

int StoreProgramFile(const ProgramStore& store, std::string_view number, std::string_view name, long count,
                     std::string_view header, const std::vector<std::string>& blocks,
                     const std::function<void(StoreStep)>& onStep) {
  return StoreProgramBytes(store, number, name, count, FormatProgram(header, blocks), onStep);
}

int StoreProgramBytes(const ProgramStore& store, std::string_view number, std::string_view name, long count,
                      std::string_view file, const std::function<void(StoreStep)>& onStep) {
  if (!ValidProgramNumber(number)) return kBadFileName;
  Dos& dos = *store.dos;
  const std::string& dir = store.prefix;
  auto show = [&](StoreStep step) {
    if (onStep) onStep(step);
  };
  return LockDirectory(store, [&]() -> int {
    // The one journal must be free, and no erase of this number may be pending.
    if (int err = FinishStore(store)) return err;
    if (int err = FinishErases(store); err && dos.HiddenExists(dir, EraseMark(number))) return err;
    show(StoreStep::UpdatingDirectory);
    // A read-only program or CONTENTS refuses the store before it is decided,
    // so that no journal is left that could never be finished.
    if (int err = dos.CheckWritable(store.Name("CONTENTS"))) return err;
    if (int err = dos.CheckWritable(store.Name(ProgramFileName(number)))) return err;
    std::vector<DirRecord> records;
    const bool hadDirectory = ReadDirectory(store, records) != kFileNotFound;
    const DirRecord* found = FindRecord(records, number);
    const std::optional<DirRecord> old = found ? std::optional<DirRecord>(*found) : std::nullopt;
    if (int err = dos.WriteHiddenAtomic(dir, kStagedProgram, file)) {
      dos.DeleteHidden(dir, kStagedProgram);
      return err;
    }
    if (int err = dos.WriteHiddenAtomic(dir, kStoreJournal, FormatDirRecord({std::string(number), std::string(name), count}))) {
      dos.DeleteHidden(dir, kStagedProgram);
      return err;
    }
    if (int err = UpdateDirectoryHeld(store, number, name, count)) {
      // CONTENTS is as it was: the store is called off, record first.
      if (IgnoreMissing(dos.DeleteHidden(dir, kStoreJournal)) == kOk) dos.DeleteHidden(dir, kStagedProgram);
      return err;
    }
    show(StoreStep::StoringProgram);
    if (int err = dos.PublishHidden(dir, kStagedProgram, ProgramFileName(number))) {
      // The old file is in place: the record goes back to what it was.
      int back = old            ? UpdateDirectoryHeld(store, number, old->name, old->count)
                 : hadDirectory ? IgnoreMissing(RemoveFromDirectoryHeld(store, number))
                                : IgnoreMissing(dos.Delete(store.Name("CONTENTS")));
      if (back == kOk && IgnoreMissing(dos.DeleteHidden(dir, kStoreJournal)) == kOk)
        dos.DeleteHidden(dir, kStagedProgram);
      return err;
    }
    // Left behind, the record would only be written again at the next start.
    dos.DeleteHidden(dir, kStoreJournal);
    return kOk;
  });
}

int EraseProgramFiles(const ProgramStore& store, std::string_view number) {
  return LockDirectory(store, [&]() -> int {
    // Work an earlier transaction left may need the room this erase makes on
    // a full disk: it is tried before and, when it failed, once more after.
    // Only a pending store of this very number must be finished first.
    int earlier = FinishInterrupted(store);
    if (earlier) {
      std::optional<DirRecord> pending;
      if (PendingStore(store, pending) != kOk || (pending && pending->number == number)) return earlier;
    }
    int err = EraseNow(store, number);
    if (earlier) FinishInterrupted(store);
    return err;
  });
}

int RecoverStore(const ProgramStore& store) {
  return LockDirectory(store, [&]() -> int {
    int first = FinishInterrupted(store);
    std::vector<std::string> temporaries;
    if (int err = store.dos->ListHidden(store.prefix, kTemporaryPrefix, temporaries)) return first ? first : err;
    for (const std::string& t : temporaries) {
      int err = IgnoreMissing(store.dos->DeleteHidden(store.prefix, t));
      if (!first) first = err;
    }
    return first;
  });
}

}  // namespace ncw
