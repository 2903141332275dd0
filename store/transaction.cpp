#include "store/transaction.h"
#include "platform/result.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "platform/errors.h"
#include "platform/shared_disk.h"
#include "store/versions.h"

namespace ncw {

std::string StagedProgramName(std::string_view writer) {
  return std::string(kStagedProgramPrefix) + (writer.empty() ? "" : "." + std::string(writer));
}

std::string StoreJournalName(std::string_view writer) {
  return std::string(kStoreJournalPrefix) + (writer.empty() ? "" : "." + std::string(writer));
}

std::string EraseMarkName(std::string_view number, std::string_view writer) {
  return std::string(kEraseMarkPrefix) + std::string(number) + (writer.empty() ? "" : "." + std::string(writer));
}

namespace {

Status IgnoreMissing(Status err) { return err == kFileNotFound ? kOk : err; }

// The data directory as a shared disk: its hidden files, its lock, its writers.
SharedDisk Shared(const ProgramStore& store) { return SharedDisk(*store.dos); }

// A hidden file of the store, as its name tells. Names without a writer tag
// come from writers that did not tag them; they are gone once the lease is over.
struct HiddenFile {
  enum Kind { Staged, Journal, EraseMark, Temporary, KeptVersion } kind;
  std::string number;  // of an erase mark or a kept version
  std::string writer;
};

std::optional<HiddenFile> ParseHidden(std::string_view name) {
  auto tagged = [&](std::string_view prefix, std::string& writer) {
    if (!name.starts_with(prefix)) return false;
    std::string_view rest = name.substr(prefix.size());
    if (rest.empty()) return true;
    if (rest[0] != '.') return false;
    writer = std::string(rest.substr(1));
    return true;
  };
  HiddenFile f{HiddenFile::Staged, {}, {}};
  if (tagged(kStagedProgramPrefix, f.writer)) return f;
  if (tagged(kStoreJournalPrefix, f.writer)) {
    f.kind = HiddenFile::Journal;
    return f;
  }
  const bool kept = name.starts_with(kKeptVersionPrefix);
  if (kept || name.starts_with(kEraseMarkPrefix)) {
    std::string_view rest = name.substr(kept ? kKeptVersionPrefix.size() : kEraseMarkPrefix.size());
    f.kind = kept ? HiddenFile::KeptVersion : HiddenFile::EraseMark;
    f.number = std::string(rest.substr(0, kNumberLength));
    rest.remove_prefix(f.number.size());
    if (!rest.empty() && rest[0] != '.') return std::nullopt;
    if (!rest.empty()) f.writer = std::string(rest.substr(1));
    return f;
  }
  if (name.starts_with(kTemporaryPrefix)) {
    std::string_view rest = name.substr(kTemporaryPrefix.size());
    f.kind = HiddenFile::Temporary;
    const size_t dot = rest.find('.');
    if (dot != std::string_view::npos) f.writer = std::string(rest.substr(dot + 1));
    return f;
  }
  return std::nullopt;
}

// The journal or the erase mark of a decided change goes once what it decided
// is on the disk: until then it is what finishes the change after a crash.
// The directory's one flush here puts every name the change made, renamed
// and deleted there (CONTENTS, the program file, the kept version moved
// away) on the disk at once.
Status LetDecisionGo(const ProgramStore& store, const std::string& name) {
  SharedDisk disk = Shared(store);
  if (int err = disk.FlushDirectory(store.prefix)) return err;
  return IgnoreMissing(disk.DeleteHidden(store.prefix, name));
}

// The files a change writes before it is decided (the staged program, the
// kept version) are on the disk before the journal or the erase mark that
// decides it, so that a crash never leaves a decision without them.
Status BeforeDecision(const ProgramStore& store) { return Shared(store).FlushDirectory(store.prefix); }

// The record of a decided store of the writer that is not finished yet: 0 and
// the record (none when there is no such store), or the error that kept it
// from being read. A journal names its writer after the record.
Status PendingStore(const ProgramStore& store, std::string_view writer, std::optional<DirRecord>& record) {
  record.reset();
  std::string bytes;
  if (int err = IgnoreMissing(Shared(store).ReadHidden(store.prefix, StoreJournalName(writer), bytes))) return err;
  const std::vector<std::string> lines = SplitLines(bytes);
  if (lines.empty() || lines.size() > 2 || (lines.size() == 2 ? lines[1] != writer : !writer.empty())) return kOk;
  const std::vector<DirRecord> records = ParseDirectory(lines[0]);
  if (records.size() == 1 && ValidProgramNumber(records[0].number)) record = records[0];
  return kOk;
}

// A store that had written its record stands decided: its record goes into
// CONTENTS and its staged file, if it is still there, over the program file.
// Without a record the staged file is the rest of a store that never got that
// far and is deleted.
Status FinishStore(const ProgramStore& store, std::string_view writer) {
  SharedDisk disk = Shared(store);
  const std::string journal = StoreJournalName(writer), staged = StagedProgramName(writer);
  if (!disk.HiddenExists(store.prefix, journal)) return IgnoreMissing(disk.DeleteHidden(store.prefix, staged));
  std::optional<DirRecord> r;
  if (int err = PendingStore(store, writer, r)) return err;
  if (r) {
    if (int err = UpdateDirectoryHeld(store, r->number, r->name, r->count)) return err;
    if (disk.HiddenExists(store.prefix, staged))
      if (int err = disk.PublishHidden(store.prefix, staged, ProgramFileName(r->number), DirFlush::Later)) return err;
    // A version that cannot be filed even now (its folder spoilt by hand)
    // must not hold back every later store: it is left to be dropped.
    std::ignore = FileKeptVersion(store, r->number, writer);
  } else if (int err = IgnoreMissing(disk.DeleteHidden(store.prefix, staged))) {
    // A journal is written whole, so this is not one of ours: it names
    // nothing to finish.
    return err;
  }
  return LetDecisionGo(store, journal);
}

// Removes whatever is left of the file and the record of a decided erase.
Status FinishErase(const ProgramStore& store, std::string_view number, std::string_view writer) {
  if (int err = IgnoreMissing(DeleteProgram(store, number))) return err;
  if (int err = IgnoreMissing(RemoveFromDirectoryHeld(store, number))) return err;
  std::ignore = FileKeptVersion(store, number, writer);  // as in FinishStore
  return LetDecisionGo(store, EraseMarkName(number, writer));
}

// The hidden files of the store in the data directory, by name. A
// transaction lists them once.
using HiddenSet = std::map<std::string, HiddenFile>;
Status HiddenFiles(const ProgramStore& store, HiddenSet& files) {
  std::vector<std::string> names;
  if (int err = Shared(store).ListHidden(store.prefix, ".", names)) return err;
  for (const std::string& name : names)
    if (std::optional<HiddenFile> f = ParseHidden(name)) files.emplace(name, *f);
  return kOk;
}

Status FinishErases(const ProgramStore& store, std::string_view writer, const HiddenSet& files) {
  int first = kOk;
  for (const auto& [name, f] : files) {
    if (f.kind != HiddenFile::EraseMark || f.writer != writer) continue;
    Status err = ValidProgramNumber(f.number) ? FinishErase(store, f.number, writer)
                                              : IgnoreMissing(Shared(store).DeleteHidden(store.prefix, name));
    if (!first) first = err;
  }
  return first;
}

// A kept version of the writer whose store or erase was never decided is dropped.
Status DropUndecidedVersions(const ProgramStore& store, std::string_view writer, const HiddenSet& files) {
  if (Shared(store).HiddenExists(store.prefix, StoreJournalName(writer))) return kOk;
  int first = kOk;
  for (const auto& [name, f] : files) {
    if (f.kind != HiddenFile::KeptVersion || f.writer != writer) continue;
    if (Shared(store).HiddenExists(store.prefix, EraseMarkName(f.number, writer))) continue;
    Status err = IgnoreMissing(Shared(store).DeleteHidden(store.prefix, name));
    if (!first) first = err;
  }
  return first;
}

// Under the directory lock: whatever an earlier transaction of the writer left undone.
Status FinishInterrupted(const ProgramStore& store, std::string_view writer, const HiddenSet& files) {
  int first = FinishStore(store, writer);
  int err = FinishErases(store, writer, files);
  int dropped = DropUndecidedVersions(store, writer, files);
  return first ? first : err ? err : dropped;
}

// Another writer's undone store or erase of the number would be finished
// after this transaction and undo it: it is finished now when its writer is
// gone; while that writer is at work, 75.
Status SettleOthersOnNumber(const ProgramStore& store, std::string_view number, const std::string& self,
                            const HiddenSet& files) {
  for (const auto& [name, f] : files) {
    if (f.writer == self) continue;
    bool concerns = false;
    if (f.kind == HiddenFile::EraseMark) {
      concerns = f.number == number;
    } else if (f.kind == HiddenFile::Journal) {
      std::optional<DirRecord> r;
      if (int err = PendingStore(store, f.writer, r)) return err;
      concerns = r && r->number == number;
    }
    if (!concerns) continue;
    if (!Shared(store).WriterGone(store.prefix, name, f.writer)) return kPathAccessError;
    if (int err = f.kind == HiddenFile::EraseMark ? FinishErase(store, number, f.writer) : FinishStore(store, f.writer))
      return err;
  }
  return kOk;
}

Status EraseNow(const ProgramStore& store, std::string_view number, const std::string& self) {
  Dos& dos = *store.dos;
  SharedDisk disk = Shared(store);
  // A number that cannot name a file can only have a record.
  if (!ValidProgramNumber(number)) return IgnoreMissing(RemoveFromDirectoryHeld(store, number));
  // A read-only CONTENTS or program refuses the erase before anything is deleted.
  if (int err = dos.CheckWritable(store.Name("CONTENTS"))) return err;
  if (int err = dos.CheckWritable(store.Name(ProgramFileName(number)))) return err;
  // CONTENTS is read once, for the version and for the record's removal.
  std::vector<DirRecord> records;
  const Status read = ReadDirectory(store, records);
  const std::string mark = EraseMarkName(number, self);
  // What is erased is kept as a version, filed once the erase is done. A
  // disk too full to take the copy is still erased: that is what frees it.
  if (int err = KeepVersion(store, number, self, FindRecord(records, number)); err && err != kDiskFull) return err;
  // The mark is an empty file, which a full disk still takes. It decides the
  // erase, so its name is on the disk before the program file goes.
  Status decided = BeforeDecision(store);
  if (!decided) decided = disk.WriteHiddenAtomic(store.prefix, mark, "");
  if (decided) {
    std::ignore = DropKeptVersion(store, number, self);  // the first failure is told; recovery drops it
    return decided;
  }
  // The file goes first: on a full disk its space is what lets CONTENTS be rewritten.
  if (int err = IgnoreMissing(DeleteProgram(store, number))) {
    // The first failure is told; recovery finishes a mark left, or drops the version.
    if (IgnoreMissing(disk.DeleteHidden(store.prefix, mark)) == kOk) std::ignore = DropKeptVersion(store, number, self);
    return err;
  }
  // A failure from here on leaves the mark, and the erase is finished at the
  // next start or the next store or erase of this writer.
  if (int err = IgnoreMissing(read)) return err;
  if (!read && DropRecord(records, number))
    if (int err = WriteDirectoryHeld(store, records, DirFlush::Later)) return err;
  // The program is erased. A version that cannot be filed now is filed by
  // the next transaction or start of this writer, which finds the mark.
  if (FileKeptVersion(store, number, self) != kOk) return kOk;
  return LetDecisionGo(store, mark);
}

// The store, with the program file put under the writer's staged name by
// `stage` once the store may go ahead (its name flushed later, before the
// journal).
Status StoreStaged(const ProgramStore& store, std::string_view number, std::string_view name, long count,
                   const std::function<Status(const std::string& staged)>& stage,
                   const std::function<void(StoreStep)>& onStep) {
  if (!ValidProgramNumber(number)) return kBadFileName;
  Dos& dos = *store.dos;
  SharedDisk disk = Shared(store);
  const std::string& dir = store.prefix;
  const std::string self = SharedDisk::WriterTag();
  const std::string staged = StagedProgramName(self), journal = StoreJournalName(self);
  auto show = [&](StoreStep step) {
    if (onStep) onStep(step);
  };
  return LockDirectory(store, [&]() -> Status {
    // The writer's one journal must be free, and no erase of this number may be pending.
    if (int err = FinishStore(store, self)) return err;
    HiddenSet files;
    if (int err = HiddenFiles(store, files)) return err;
    if (int err = FinishErases(store, self, files); err && disk.HiddenExists(dir, EraseMarkName(number, self)))
      return err;
    if (int err = SettleOthersOnNumber(store, number, self, files)) return err;
    show(StoreStep::UpdatingDirectory);
    // A read-only program or CONTENTS refuses the store before it is decided,
    // so that no journal is left that could never be finished.
    if (int err = dos.CheckWritable(store.Name("CONTENTS"))) return err;
    if (int err = dos.CheckWritable(store.Name(ProgramFileName(number)))) return err;
    // CONTENTS is read once: for the record replaced, the version and the new
    // CONTENTS, and to put back when the file cannot be put in place.
    std::vector<DirRecord> records;
    const Status read = ReadDirectory(store, records);
    if (read && read != kFileNotFound) return read;
    const DirRecord* old = FindRecord(records, number);
    // A machine sends no name: the record keeps the one the office gave.
    const std::string recordName = name.empty() && store.by.kind == ChangeKind::Received && old ? old->name
                                                                                                : std::string(name);
    auto dropStaged = [&] {
      std::ignore = disk.DeleteHidden(dir, staged);        // the first failure is told;
      std::ignore = DropKeptVersion(store, number, self);  // recovery drops what is left
    };
    if (int err = stage(staged)) {
      dropStaged();
      return err;
    }
    // What the store replaces is kept as a version, filed once it is in place.
    if (int err = KeepVersion(store, number, self, old)) {
      dropStaged();
      return err;
    }
    const std::string entry = FormatDirRecord({std::string(number), recordName, count}) + self + "\r\n";
    // The journal decides the store: its name is on the disk, after the
    // staged program's and the kept version's, before CONTENTS changes.
    if (int err = BeforeDecision(store)) {
      dropStaged();
      return err;
    }
    if (int err = disk.WriteHiddenAtomic(dir, journal, entry)) {
      dropStaged();
      return err;
    }
    std::vector<DirRecord> updated = records;
    PutRecord(updated, number, recordName, count);
    if (int err = WriteDirectoryHeld(store, updated, DirFlush::Later)) {
      // CONTENTS is as it was: the store is called off, record first.
      // The first failure is told; recovery finishes what is left.
      if (IgnoreMissing(disk.DeleteHidden(dir, journal)) == kOk) dropStaged();
      return err;
    }
    show(StoreStep::StoringProgram);
    if (int err = disk.PublishHidden(dir, staged, ProgramFileName(number), DirFlush::Later)) {
      // The old file is in place: CONTENTS goes back to what it was.
      int back = read == kOk ? WriteDirectoryHeld(store, records)
                             : IgnoreMissing(dos.Delete(store.Name("CONTENTS")).status);
      if (back == kOk && IgnoreMissing(disk.DeleteHidden(dir, journal)) == kOk) dropStaged();
      return err;
    }
    // The program is stored. A version that cannot be filed now is filed by
    // the next transaction or start of this writer, which finds the journal.
    if (FileKeptVersion(store, number, self) != kOk) return kOk;
    // Left behind, the record would only be written again later.
    std::ignore = LetDecisionGo(store, journal);
    return kOk;
  });
}

}  // namespace

Status StoreProgramFile(const ProgramStore& store, std::string_view number, std::string_view name, long count,
                        std::string_view header, const std::vector<std::string>& blocks,
                        const std::function<void(StoreStep)>& onStep) {
  return StoreProgramBytes(store, number, name, count, FormatProgram(header, blocks), onStep);
}

Status StoreProgramBytes(const ProgramStore& store, std::string_view number, std::string_view name, long count,
                         std::string_view file, const std::function<void(StoreStep)>& onStep) {
  return StoreStaged(
      store, number, name, count,
      [&](const std::string& staged) {
        return Shared(store).WriteHiddenAtomic(store.prefix, staged, file, DirFlush::Later);
      },
      onStep);
}

Status OpenProgramStaging(const ProgramStore& store, DosStagingFile& file) {
  return Shared(store).OpenStaging(store.prefix, file);
}

Status StoreProgramStaged(const ProgramStore& store, std::string_view number, std::string_view name, long count,
                          DosStagingFile& file, const std::function<void(StoreStep)>& onStep, RefusedStaging refused) {
  const int err = StoreStaged(
      store, number, name, count,
      [&](const std::string& staged) {
        return Shared(store).PublishStaging(file, store.prefix, staged, DirFlush::Later);
      },
      onStep);
  // Publishing closes the file, so one still open was never taken.
  if (err == kOk || refused == RefusedStaging::Drop) file.Drop();
  return err;
}

Status EraseProgramFiles(const ProgramStore& store, std::string_view number) {
  const std::string self = SharedDisk::WriterTag();
  return LockDirectory(store, [&]() -> Status {
    // Work an earlier transaction left may need the room this erase makes on
    // a full disk: it is tried before and, when it failed, once more after.
    // Only a pending store of this very number must be finished first.
    HiddenSet files;
    if (int err = HiddenFiles(store, files)) return err;
    int earlier = FinishInterrupted(store, self, files);
    if (earlier) {
      std::optional<DirRecord> pending;
      if (PendingStore(store, self, pending) != kOk || (pending && pending->number == number)) return earlier;
    }
    if (int err = SettleOthersOnNumber(store, number, self, files)) return err;
    int err = EraseNow(store, number, self);
    // What still fails is left to the next recovery: the erase is what is told.
    if (earlier) std::ignore = FinishInterrupted(store, self, files);
    return err;
  });
}

Status RecoverStore(const ProgramStore& store) {
  const std::string self = SharedDisk::WriterTag();
  // Without a file of a transaction there is nothing to recover, and the
  // lock is not needed: a write-protected disk starts as it always did.
  {
    HiddenSet files;
    if (HiddenFiles(store, files) == kOk && files.empty()) return kOk;
  }
  return LockDirectory(store, [&]() -> Status {
    HiddenSet files;
    if (int err = HiddenFiles(store, files)) return err;
    // A writer is gone when every file of it says so.
    std::map<std::string, bool> gone;
    for (const auto& [name, f] : files) {
      auto [it, fresh] = gone.emplace(f.writer, true);
      if (f.writer != self && !Shared(store).WriterGone(store.prefix, name, f.writer)) it->second = false;
    }
    int first = kOk;
    for (const auto& [writer, isGone] : gone) {
      if (!isGone) continue;
      int err = FinishInterrupted(store, writer, files);
      if (!first) first = err;
    }
    for (const auto& [name, f] : files) {
      if (f.kind != HiddenFile::Temporary || !gone[f.writer]) continue;
      // Deleted only while no writer holds it: the writer's own temporary
      // files go by that test too, as the name of one that died may be ours.
      int err = IgnoreMissing(Shared(store).DeleteAbandoned(store.prefix, name));
      if (err == kPathAccessError) err = kOk;
      if (!first) first = err;
    }
    return first;
  });
}

}  // namespace ncw
